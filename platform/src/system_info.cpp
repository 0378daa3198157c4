/*
 * Answers Windows-style questions about the machine: the folder query builds its path from
 * SystemRoot(), while the yes/no queries ask LoadMachineFacts() on each call and keep nothing
 * here.
 */
#include "platform/system_info.h"

#include "platform/system_root.h"

#include <climits>
#include <cstring>
#include <exception>

unsigned GetSystemWindowsDirectoryA(char *lpBuffer, unsigned uSize) {
  std::string folder;
  try {
    folder = platform::SystemWindowsDirectory();
  } catch (const std::exception &) {
    return 0;  // the Windows failure result; the caller must not use the buffer
  }
  if (folder.size() >= UINT_MAX) return 0;
  const auto length = static_cast<unsigned>(folder.size());
  // The two results differ by the terminator: a 10-character path returns 11 when the buffer is
  // null or has room for 10 or fewer, and 10 once it is copied.
  if (lpBuffer == nullptr || uSize <= length) return length + 1;
  std::memcpy(lpBuffer, folder.data(), length);
  lpBuffer[length] = '\0';
  return length;
}

namespace platform {

std::string SystemWindowsDirectory() { return SystemRoot() + "/Windows"; }

bool IsWindows64Bit() { return LoadMachineFacts().is64Bit; }

bool IsWindowsVersion60Sp1OrLater() { return LoadMachineFacts().isVersion60Sp1OrLater; }

bool IsUserAdministrator() { return LoadMachineFacts().isAdministrator; }

}  // namespace platform
