#include "scripted_host.h"

#include "platform/wide_text.h"

#include <sstream>

namespace velstor {
namespace {

std::optional<ScriptStep> ParseStep(const std::string &line)
{
  ScriptStep step;
  step.line = line;
  using Kind = UserAction::Kind;
  if (line == "open") {
    step.kind = Kind::OpenList;
  } else if (line == "ok") {
    step.kind = Kind::Ok;
  } else if (line == "cancel" || line == "escape" || line == "close") {
    step.kind = Kind::Cancel;
  } else if (line.rfind("choose ", 0) == 0 && line.size() > 7) {
    step.kind = Kind::Choose;
    std::string target = line.substr(7);
    if (target[0] == '#') {
      if (target.size() == 1 || target.size() > 10 ||
          target.find_first_not_of("0123456789", 1) != std::string::npos)
        return std::nullopt;
      step.index = std::stoul(target.substr(1));
    } else {
      step.name = std::move(target);
    }
  } else {
    return std::nullopt;
  }
  return step;
}

class ScriptedReaderSession : public ReaderDialogSession {
 public:
  explicit ScriptedReaderSession(std::shared_ptr<ScriptedDialogHost> host) : host_(std::move(host)) {}

  void Show(const ReaderSelectionView &view) override
  {
    if (!opened_) {
      host_->Note(std::string("dialog ") + kReaderDialogCaption);
      host_->Note(std::string("text ") + kReaderDialogText);
      opened_ = true;
    }
    for (const std::u16string &entry : view.entries) host_->Note("entry " + platform::Utf16ToUtf8(entry));
    if (view.selection) host_->Note("selected " + platform::Utf16ToUtf8(view.entries[*view.selection]));
    view_ = view;
  }

  std::optional<UserAction> NextAction() override
  {
    if (next_ == host_->Steps().size()) return std::nullopt;
    const ScriptStep &step = host_->Steps()[next_++];
    host_->BeforeStep(step);
    host_->Note("action " + step.line);
    UserAction action{step.kind, 0};
    if (step.kind == UserAction::Kind::Choose) {
      std::optional<std::size_t> index = step.index ? step.index : IndexOf(step.name);
      if (!index || *index >= view_.entries.size()) {
        host_->Note("script error no entry " + step.line.substr(7));
        return std::nullopt;
      }
      action.index = *index;
    }
    return action;
  }

  void End(const ReaderSelection &dialog) override
  {
    if (!dialog.FailureText().empty()) host_->Note("failed " + dialog.FailureText());
    host_->Note(dialog.EndedWithOk() ? "ended ok " + platform::Utf16ToUtf8(dialog.ChosenReader())
                                     : std::string("ended cancel"));
  }

 private:
  std::optional<std::size_t> IndexOf(const std::string &name) const
  {
    const std::u16string wide = platform::Utf8ToUtf16(name);
    for (std::size_t i = 0; i < view_.entries.size(); ++i)
      if (view_.entries[i] == wide) return i;
    return std::nullopt;
  }

  std::shared_ptr<ScriptedDialogHost> host_;
  ReaderSelectionView view_;
  std::size_t next_ = 0;
  bool opened_ = false;
};

}  // namespace

std::optional<std::vector<ScriptStep>> ParseDialogScript(const std::string &script)
{
  std::vector<ScriptStep> steps;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::optional<ScriptStep> step = ParseStep(line);
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
  }
  return steps;
}

ScriptedDialogHost::ScriptedDialogHost(std::vector<ScriptStep> steps, StepHook hook)
    : steps_(std::move(steps)), hook_(std::move(hook))
{
}

std::unique_ptr<ReaderDialogSession> ScriptedDialogHost::OpenReaderSelection()
{
  return std::make_unique<ScriptedReaderSession>(shared_from_this());
}

std::vector<std::string> ScriptedDialogHost::Transcript() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

void ScriptedDialogHost::Note(std::string line)
{
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_.push_back(std::move(line));
}

void ScriptedDialogHost::BeforeStep(const ScriptStep &step) const
{
  if (hook_) hook_(step.line);
}

}  // namespace velstor
