// The dialog host of this process: the real windows unless a test chose a script.
#pragma once

#include "dialog_host.h"

#include <memory>

namespace velstor {

std::shared_ptr<DialogHost> CurrentDialogHost();
// nullptr goes back to the real windows.
void UseDialogHost(std::shared_ptr<DialogHost> host);

}  // namespace velstor
