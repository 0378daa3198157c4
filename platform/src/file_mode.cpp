#include "platform/file_mode.h"

#include <fstream>
#include <string>

namespace platform {

mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) != 0) continue;
    try {
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8) & 0777);
    } catch (const std::exception &) {
      break;
    }
  }
  return 022;   // the usual one, when the kernel does not tell
}

mode_t CreationMode(mode_t requested) { return requested & ~CurrentUmask() & 07777; }

}  // namespace platform
