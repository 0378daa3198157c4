#include "journal.h"

#include "platform/system_root.h"
#include "platform/write_all.h"

#include <fcntl.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace ondrel {

std::string JournalPath() { return platform::SystemRoot() + "/devices/ondrel.log"; }

Journal::Journal(const std::string &path) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  fd_.Reset(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  if (!fd_) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
}

void Journal::Write(const std::string &line) {
  std::string text = line;
  for (auto &c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  text += '\n';
  // One write per line: appends of this size are never interleaved with another writer's.
  if (!platform::WriteAll(fd_.Get(), text)) {
    throw std::system_error(errno, std::generic_category(), "cannot write the journal");
  }
}

}  // namespace ondrel
