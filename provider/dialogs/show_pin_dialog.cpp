/*
 * Initialises the PIN dialog before opening its session, then runs it or tells it why opening
 * failed; each return takes its result from the dialog.
 */
#include "show_pin_dialog.h"

#include "host_choice.h"

namespace velstor {

LONG ShowPinDialog(PinDialog &dialog)
{
  dialog.OnInitDialog();
  std::unique_ptr<PinDialogSession> session;
  try {
    session = CurrentDialogHost()->OpenPinDialog();
  } catch (const PadError &) {
    dialog.OnEditFailed();
    return dialog.Result();
  }
  if (!session) {
    dialog.OnCreateFailed();
    return dialog.Result();
  }
  RunPinDialog(dialog, *session);
  return dialog.Result();
}

}  // namespace velstor
