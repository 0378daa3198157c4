/*
 * Finds the running program's own file through /proc, and its folder by cutting that path at the
 * last slash.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace platform {

std::string ProgramPath() {
  // The kernel's link to the running image: symbolic links already resolved.
  for (std::size_t size = 256;; size *= 2) {
    std::vector<char> buffer(size);
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) {
      throw std::system_error(errno, std::generic_category(), "cannot read /proc/self/exe");
    }
    // readlink cuts a long path silently, so a full buffer counts as too small: 256 bytes read
    // into 256 lead to another try with 512.
    if (static_cast<std::size_t>(length) < buffer.size()) return {buffer.data(), std::size_t(length)};
  }
}

std::string ProgramFolder() {
  const auto path = ProgramPath();
  return path.substr(0, path.rfind('/'));
}

}  // namespace platform
