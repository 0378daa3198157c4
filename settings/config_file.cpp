#include "settings/config_file.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {
namespace {

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;
constexpr int kTemporaryNameAttempts = 16;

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

bool WriteAll(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string TemporaryName(const std::string &fileName) {
  std::random_device random;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
  return fileName + suffix;
}

// A fresh file of ours in the folder: exclusive, never through a link.
std::pair<UniqueFd, std::string> CreateTemporaryFile(int folderFd, const std::string &fileName) {
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::string name = TemporaryName(fileName);
    UniqueFd fd(::openat(folderFd, name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (fd.IsValid()) return {std::move(fd), std::move(name)};
    if (errno != EEXIST) break;
  }
  return {UniqueFd(), std::string()};
}

}  // namespace

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept {
  if (this != &other) {
    UniqueFd old(std::exchange(m_fd, other.Release()));
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (m_fd >= 0) ::close(m_fd);
}

int UniqueFd::Release() { return std::exchange(m_fd, -1); }

ConfigFile::ConfigFile(std::string folder, std::string fileName)
    : m_folder(std::move(folder)), m_fileName(std::move(fileName)) {}

UniqueFd ConfigFile::OpenFolder() const {
  return UniqueFd(::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

PrepareResult ConfigFile::Prepare() {
  m_folderFd = UniqueFd();
  if (!CreateFolders(m_folder)) return PrepareResult::NotReady;
  m_folderFd = OpenFolder();
  if (!m_folderFd.IsValid()) return PrepareResult::NotReady;

  UniqueFd created(::openat(m_folderFd.Get(), m_fileName.c_str(),
                            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
  if (created.IsValid()) return PrepareResult::Created;
  if (errno != EEXIST) return PrepareResult::NotReady;

  // O_NONBLOCK: a FIFO in the file's place must not hang the start.
  UniqueFd existing(::openat(m_folderFd.Get(), m_fileName.c_str(),
                             O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!existing.IsValid() || !IsRegularFile(existing.Get())) return PrepareResult::NotReady;
  return PrepareResult::Existing;
}

std::optional<std::string> ConfigFile::ReadAll() const {
  if (!m_folderFd.IsValid()) return std::nullopt;
  UniqueFd fd(::openat(m_folderFd.Get(), m_fileName.c_str(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.IsValid() || !IsRegularFile(fd.Get())) return std::nullopt;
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
  if (!m_folderFd.IsValid()) return false;
  auto [fd, temporaryName] = CreateTemporaryFile(m_folderFd.Get(), m_fileName);
  if (!fd.IsValid()) return false;
  const bool written = WriteAll(fd.Get(), contents) && ::fsync(fd.Get()) == 0 &&
                       ::close(fd.Release()) == 0;
  if (written && ::renameat(m_folderFd.Get(), temporaryName.c_str(), m_folderFd.Get(),
                            m_fileName.c_str()) == 0) {
    return true;
  }
  ::unlinkat(m_folderFd.Get(), temporaryName.c_str(), 0);
  return false;
}

}  // namespace settings
