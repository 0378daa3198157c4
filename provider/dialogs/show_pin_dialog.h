// The PIN dialog of the provider, shown on the dialog host of the process.
#pragma once

#include "pin_dialog.h"

namespace velstor {

// Initialises and runs the dialog on the current host and returns its result (kDialogOk,
// kDialogCancel or a failure status). A window that cannot be created ends it through OnCreateFailed, an edit
// that cannot draw its pad ends the dialog through OnEditFailed.
LONG ShowPinDialog(PinDialog &dialog);

}  // namespace velstor
