// System facts of the simulated machine, as the Windows calls the suite used report them.
#pragma once

#include "platform/win_types.h"

#include <string>

// The Windows directory: $VELDA_SYSTEM_ROOT/Windows. Copies at most uSize - 1 bytes and a
// NUL; returns the length without the NUL, or the size needed (with NUL) when the buffer is
// too small, as Windows does.
unsigned GetSystemWindowsDirectoryA(char *lpBuffer, unsigned uSize);

namespace platform {

std::string SystemWindowsDirectory();
bool IsWindows64Bit();
bool IsWindowsVersion60Sp1OrLater();
bool IsUserAdministrator();

}  // namespace platform
