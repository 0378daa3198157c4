// The test host: plays a script of user actions (dialog_hooks.h gives its form) in every
// dialog and keeps a transcript of what the dialogs showed and did.
#pragma once

#include "dialog_host.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velstor {

struct ScriptStep {
  std::string line;            // as written, for the step hook and the transcript
  UserAction::Kind kind = UserAction::Kind::Cancel;
  std::string name;            // choose NAME
  std::optional<std::size_t> index;   // choose #N
  std::string text;            // type TEXT, paste TEXT (UTF-8)
};

// The steps of a script; nothing for a line that is no action. Empty lines are skipped.
std::optional<std::vector<ScriptStep>> ParseDialogScript(const std::string &script);

class ScriptedDialogHost : public DialogHost,
                           public std::enable_shared_from_this<ScriptedDialogHost> {
 public:
  using StepHook = std::function<void(const std::string &line)>;

  ScriptedDialogHost(std::vector<ScriptStep> steps, StepHook hook);

  std::unique_ptr<ReaderDialogSession> OpenReaderSelection() override;
  std::unique_ptr<PinDialogSession> OpenPinDialog() override;

  std::vector<std::string> Transcript() const;
  void Note(std::string line);
  const std::vector<ScriptStep> &Steps() const { return steps_; }
  void BeforeStep(const ScriptStep &step) const;

 private:
  std::vector<ScriptStep> steps_;
  StepHook hook_;
  mutable std::mutex mutex_;
  std::vector<std::string> transcript_;
};

}  // namespace velstor
