// What exists on a machine outside the suite: the machine facts, the registry keys that the
// vendor's installation creates, and an empty device state.
#pragma once

#include "platform/system_root.h"

#include <string>

namespace veldasim {

// Creates (or, with replaceExisting, recreates) the system root of platform::SystemRoot().
void SetUpSystemRoot(const platform::MachineFacts &facts, bool replaceExisting);

// Changes the machine facts of an existing root.
void SetMachineFacts(const platform::MachineFacts &facts);

}  // namespace veldasim
