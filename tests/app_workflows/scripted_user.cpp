/*
 * Runs each dialog of a workflow with the next planned step in place of a person. Run takes the
 * step from the front of the queue and starts it from a timer, because ShowModal blocks and only
 * its own event loop can run the step. The step functions below type into the dialog's controls
 * and click its buttons. A dialog that stays open when it should not is ended by force and
 * reported, so a mistake fails the test instead of hanging it.
 */
#include "scripted_user.h"

#include <memory>

#include <gtest/gtest.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/timer.h>

#include "tests/app_dialogs/dialog_test_support.h"

namespace workflowtest {

namespace {

constexpr int kSettleMs = 30;
// The polling ends a dialog within a poll or two.
constexpr int kOutsideEndMs = 8000;
// Not a result the workflows know: it makes them stop without a text.
constexpr int kLeftOpen = -200;

// Clears the field first, so text already in it, such as an earlier entry, does not mix with the
// new one.
void TypeInto(wxDialog &dialog, const char *field, const wxString &text) {
  wxTextCtrl &control = dialogtest::Field(dialog, field);
  control.Clear();
  dialogtest::Type(control, text);
}

}  // namespace

int ScriptedUser::Run(wxDialog &dialog) {
  if (m_steps.empty()) {
    ADD_FAILURE() << "no step planned for " << dialog.GetName();
    return wxID_CANCEL;
  }
  Step step = std::move(m_steps.front());
  m_steps.pop_front();

  // Checks queued by this show must not reach a later one.
  auto showing = std::make_shared<bool>(true);
  // Both timers are local, so leaving Run stops them and neither can fire for a later dialog.
  wxTimer start;
  wxTimer watchdog;
  auto endIfStillOpen = [&dialog, showing](const char *why) {
    // The flag is tested first because the dialog may no longer exist once Run has returned; the
    // shared pointer keeps the flag itself alive.
    if (!*showing || !dialog.IsModal()) return;
    ADD_FAILURE() << dialog.GetName() << ": " << why;
    dialog.EndModal(kLeftOpen);
  };
  start.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    m_shown.push_back({dialog.GetName().ToStdString(), dialogtest::StatusOf(dialog)});
    if (step(dialog) == StepEnd::LeftOpen) {
      watchdog.StartOnce(kOutsideEndMs);
      return;
    }
    // Queued, so that the click's own handling can finish first; a dialog it has ended is no
    // longer modal and passes the check.
    dialog.CallAfter([endIfStillOpen] { endIfStillOpen("the step's answer left it open"); });
  });
  watchdog.Bind(wxEVT_TIMER,
                [&](wxTimerEvent &) { endIfStillOpen("nobody ended the dialog"); });
  start.StartOnce(kSettleMs);
  const int result = dialog.ShowModal();
  *showing = false;
  return result;
}

ScriptedUser::Step EnterPin(const wxString &pin) {
  return [pin](wxDialog &dialog) {
    TypeInto(dialog, "ID_TXT_PIN", pin);
    dialogtest::Click(dialog, "ID_BTN_LEFT");
    return StepEnd::Answered;
  };
}

ScriptedUser::Step EnterPinChange(const wxString &current, const wxString &newPin,
                                  const wxString &confirmation) {
  // Captures copies, since the step runs long after the caller's arguments may be gone.
  return [=](wxDialog &dialog) {
    if (dialogtest::Field(dialog, "ID_TXT_CURRENT_PIN").IsShown()) {
      TypeInto(dialog, "ID_TXT_CURRENT_PIN", current);
    }
    TypeInto(dialog, "ID_TXT_NEW_PIN", newPin);
    TypeInto(dialog, "ID_TXT_NEW_PIN_COPY", confirmation);
    dialogtest::Click(dialog, "ID_BTN_LEFT");
    return StepEnd::Answered;
  };
}

ScriptedUser::Step EnterUnlock(const wxString &newPin, const wxString &confirmation,
                               const wxString &soPin) {
  return [=](wxDialog &dialog) {
    TypeInto(dialog, "ID_TXT_USER_PIN", newPin);
    TypeInto(dialog, "ID_TXT_USER_PIN_COPY", confirmation);
    TypeInto(dialog, "ID_TEXTCTRL3", soPin);
    dialogtest::Click(dialog, "ID_BTN_LEFT");
    return StepEnd::Answered;
  };
}

ScriptedUser::Step EnterLabel(const wxString &label) {
  return [label](wxDialog &dialog) {
    TypeInto(dialog, "ID_TXT_NEW_LABEL", label);
    dialogtest::Click(dialog, "ID_BTN_LEFT");
    return StepEnd::Answered;
  };
}

ScriptedUser::Step PressCancel() {
  return [](wxDialog &dialog) {
    dialogtest::Click(dialog, "ID_BTN_RIGHT");
    return StepEnd::Answered;
  };
}

ScriptedUser::Step DoAndWait(std::function<void()> what) {
  return [what](wxDialog &) {
    what();
    return StepEnd::LeftOpen;
  };
}

}  // namespace workflowtest
