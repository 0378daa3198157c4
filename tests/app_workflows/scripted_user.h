// Plays the user's part in the main window's token dialogs: each dialog that a workflow
// shows takes the next planned step, inside the dialog's own modal loop, and answers
// through the dialog's real controls, so that a refused entry keeps it open as it would
// for a person.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <wx/dialog.h>
#include <wx/string.h>

#include "app/frame/dialog_runner.h"

namespace workflowtest {

enum class StepEnd {
  Answered,   // the step pressed a button that ends the dialog
  LeftOpen,   // the step leaves the dialog for someone else (the polling) to end
};

class ScriptedUser : public DialogRunner {
 public:
  using Step = std::function<StepEnd(wxDialog &)>;

  // What a dialog showed when its step began.
  struct Shown {
    std::string name;   // the window name
    wxString status;    // its red status line
  };

  void Then(Step step) { m_steps.push_back(std::move(step)); }
  int Run(wxDialog &dialog) override;

  const std::vector<Shown> &ShownDialogs() const { return m_shown; }
  void ForgetShownDialogs() { m_shown.clear(); }
  std::size_t StepsLeft() const { return m_steps.size(); }

 private:
  std::deque<Step> m_steps;
  std::vector<Shown> m_shown;
};

// Steps, as a user types and clicks.
ScriptedUser::Step EnterPin(const wxString &pin);
// The current-PIN field is filled only while it is shown.
ScriptedUser::Step EnterPinChange(const wxString &current, const wxString &newPin,
                                  const wxString &confirmation);
ScriptedUser::Step EnterUnlock(const wxString &newPin, const wxString &confirmation,
                               const wxString &soPin);
ScriptedUser::Step EnterLabel(const wxString &label);
ScriptedUser::Step PressCancel();
// Runs `what` (a change of the devices), then leaves the dialog open.
ScriptedUser::Step DoAndWait(std::function<void()> what);

}  // namespace workflowtest
