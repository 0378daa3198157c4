#include "settings/config_file.h"

#include "platform/replace_file.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {
namespace {

using platform::UniqueFd;

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Creates every missing folder of the path; existing ones are left as they are.
bool CreateFolders(const std::string &folder) {
  for (std::size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (::mkdir(prefix.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

bool IsRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

ConfigFile::ConfigFile(std::string folder, std::string fileName)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)) {}

UniqueFd ConfigFile::OpenFolder() const {
  return UniqueFd(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

PrepareResult ConfigFile::Prepare() {
  m_folderFd = UniqueFd();
  if (!CreateFolders(m_folder)) return PrepareResult::NotReady;
  m_folderFd = OpenFolder();
  if (!m_folderFd) return PrepareResult::NotReady;

  UniqueFd created(::openat(m_folderFd.Get(), m_fileName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (created) return PrepareResult::Created;
  if (errno != EEXIST) return PrepareResult::NotReady;

  // O_NONBLOCK: a FIFO in the file's place must not hang the start.
  UniqueFd existing(::openat(m_folderFd.Get(), m_fileName.c_str(),
                             O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!existing || !IsRegularFile(existing.Get())) return PrepareResult::NotReady;
  return PrepareResult::Existing;
}

std::optional<std::string> ConfigFile::ReadAll() const {
  if (!m_folderFd) return std::nullopt;
  UniqueFd fd(::openat(m_folderFd.Get(), m_fileName.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd || !IsRegularFile(fd.Get())) return std::nullopt;
  std::string contents;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd.Get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) return contents;
    contents.append(buffer, static_cast<std::size_t>(count));
  }
}

bool ConfigFile::Replace(std::string_view contents) const {
  if (!m_folderFd) return false;
  const auto failure = platform::ReplaceFileAt(m_folderFd.Get(), m_fileName, contents, kFileMode);
  // A folder that did not flush still holds the new file.
  return !failure || failure->FileReplaced();
}

}  // namespace settings
