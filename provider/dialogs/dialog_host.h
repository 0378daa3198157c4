// A dialog host shows a dialog model to the user and hands the user's actions back to it.
// The production host shows real windows from a helper program (window_host.h), the test
// host plays a script (scripted_host.h). Each dialog kind gets one session type here; the
// loop that runs a model on a session is shared by every host.
#pragma once

#include "pin_dialog.h"
#include "reader_selection.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace velstor {

struct UserAction {
  // Cancel: Cancel, Escape or close. Type and the keys after it edit a PIN.
  enum class Kind {
    OpenList, Choose, Ok, Cancel,
    Type, Paste, Backspace, Delete, Left, Right, Home, End, ShiftHome, ShiftEnd, ShiftLeft, ShiftRight
  };
  Kind kind = Kind::Cancel;
  std::size_t index = 0;   // for Choose
};

// What the user did in a PIN dialog: Login with the PIN typed so far, or Cancel (also
// Escape and a window that went away). EditFailed: the masked edit could not be built.
struct PinAction {
  enum class Kind { Login, Cancel, EditFailed };
  Kind kind = Kind::Cancel;
  SecureText pin;   // for Login
};

// One PIN dialog on screen. The typed characters stay with the session until Login.
class PinDialogSession {
 public:
  virtual ~PinDialogSession() = default;
  // Shows the dialog as the view says (at opening, again after a wrong or locked PIN).
  virtual void Show(const PinDialogView &view) = 0;
  // The user's next Login or Cancel, waiting as long as the user needs; nothing when the
  // window is gone.
  virtual std::optional<PinAction> NextAction() = 0;
  virtual void End(const PinDialog &dialog) = 0;
};

// One reader selection on screen.
class ReaderDialogSession {
 public:
  virtual ~ReaderDialogSession() = default;
  // Shows the dialog as the view says (first at opening, again after each refresh).
  virtual void Show(const ReaderSelectionView &view) = 0;
  // The user's next action; nothing when the window is gone.
  virtual std::optional<UserAction> NextAction() = 0;
  // The model ended the dialog; the window goes away.
  virtual void End(const ReaderSelection &dialog) = 0;
};

class DialogHost {
 public:
  virtual ~DialogHost() = default;
  // A window for a reader selection; null when it cannot be created.
  virtual std::unique_ptr<ReaderDialogSession> OpenReaderSelection() = 0;
  // A window for a PIN dialog; null when it cannot be created. Throws PadError when the
  // masked edit cannot draw its pad.
  virtual std::unique_ptr<PinDialogSession> OpenPinDialog() = 0;
};

// Runs an initialised dialog on a session until the model ends it; a window that goes away
// cancels it.
void RunReaderSelection(ReaderSelection &dialog, ReaderDialogSession &session);
// Runs an initialised PIN dialog on a session until the model ends it; a window that goes
// away cancels it.
void RunPinDialog(PinDialog &dialog, PinDialogSession &session);

}  // namespace velstor
