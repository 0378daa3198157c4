#include "platform/create_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

// A file planted between our two attempts may vanish again; a few tries settle it.
constexpr int kOpenAttempts = 4;

bool IsRegularFile(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return false;
  if (S_ISREG(status.st_mode)) return true;
  errno = EINVAL;
  return false;
}

UniqueFd OpenOwnFile(const std::string &path, int access, mode_t mode) {
  // O_NONBLOCK: opening a FIFO for writing without a reader would wait for one.
  const int flags = access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    UniqueFd created(::open(path.c_str(), flags | O_CREAT | O_EXCL, mode));
    if (created) {
      // The umask must not narrow (or the caller's intent widen) the mode.
      if (::fchmod(created.Get(), mode) != 0) {
        const int error = errno;
        ::unlink(path.c_str());  // ours, just made: not left with the wrong mode
        errno = error;
        return UniqueFd();
      }
      return created;
    }
    if (errno != EEXIST) return UniqueFd();
    UniqueFd existing(::open(path.c_str(), flags));
    if (existing) {
      if (!IsRegularFile(existing.Get())) return UniqueFd();
      return existing;
    }
    if (errno != ENOENT) return UniqueFd();
  }
  return UniqueFd();
}

// Creates name in the folder open as folderFd with exactly mode; an existing entry is left
// for the caller's open to judge.
bool MakeFolderAt(int folderFd, const std::string &name, mode_t mode) {
  if (::mkdirat(folderFd, name.c_str(), mode) != 0) return errno == EEXIST;
  const UniqueFd made(::openat(folderFd, name.c_str(),
                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return made && ::fchmod(made.Get(), mode) == 0;
}

bool IsLinkAt(int folderFd, const std::string &name) {
  struct stat status {};
  return ::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
}

}  // namespace

UniqueFd OpenForAppend(const std::string &path, mode_t mode) {
  return OpenOwnFile(path, O_WRONLY | O_APPEND, mode);
}

UniqueFd OpenOrCreate(const std::string &path, mode_t mode) {
  return OpenOwnFile(path, O_RDWR, mode);
}

bool MakeFolders(const std::string &path, mode_t mode) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash);
    if (!prefix.empty() && prefix.back() != '/' && !MakeFolderAt(AT_FDCWD, prefix, mode)) {
      return false;
    }
    if (slash == std::string::npos) break;
  }
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return false;
  if (S_ISDIR(status.st_mode)) return true;
  errno = ENOTDIR;
  return false;
}

UniqueFd OpenFolderBeneath(const std::string &base, const std::string &relative, mode_t mode) {
  if (!MakeFolders(base, mode)) return UniqueFd();
  UniqueFd folder(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::size_t start = 0;
  while (folder && start < relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    const std::string name = relative.substr(start, end - start);
    start = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      errno = EINVAL;  // would leave the folder it is to stay beneath
      return UniqueFd();
    }
    if (!MakeFolderAt(folder.Get(), name, mode)) return UniqueFd();
    UniqueFd next(::openat(folder.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // With O_DIRECTORY a link answers ENOTDIR; say what it is.
    if (!next && errno == ENOTDIR && IsLinkAt(folder.Get(), name)) errno = ELOOP;
    folder = std::move(next);
  }
  return folder;
}

}  // namespace platform
