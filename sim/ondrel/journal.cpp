#include "journal.h"

#include "platform/create_files.h"
#include "platform/system_root.h"
#include "platform/write_all.h"

#include <cerrno>
#include <system_error>

namespace ondrel {
namespace {

// The devices folder, as the device state makes it; the journal is read by tests and people.
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0644;

}  // namespace

std::string JournalPath() { return platform::SystemRoot() + "/devices/ondrel.log"; }

Journal::Journal(const std::string &path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash);
  if (slash != 0 && !platform::MakeFolders(folder, kFolderMode))
    throw std::system_error(errno, std::generic_category(), "cannot create " + folder);
  fd_ = platform::OpenForAppend(path, kFileMode);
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
