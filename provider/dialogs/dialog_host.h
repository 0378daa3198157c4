// A dialog host shows a dialog model to the user and hands the user's actions back to it.
// The production host shows real windows from a helper program (window_host.h), the test
// host plays a script (scripted_host.h). Each dialog kind gets one session type here; the
// loop that runs a model on a session is shared by every host.
#pragma once

#include "reader_selection.h"

#include <cstddef>
#include <memory>
#include <optional>

namespace velstor {

struct UserAction {
  enum class Kind { OpenList, Choose, Ok, Cancel };   // Cancel: Cancel, Escape or close
  Kind kind = Kind::Cancel;
  std::size_t index = 0;   // for Choose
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
};

// Runs an initialised dialog on a session until the model ends it; a window that goes away
// cancels it.
void RunReaderSelection(ReaderSelection &dialog, ReaderDialogSession &session);

}  // namespace velstor
