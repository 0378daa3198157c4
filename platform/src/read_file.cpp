/*
 * Reads a whole regular file into a string, up to a byte limit. ReadRegularFile passes its path on
 * to ReadRegularFileAt, which opens the file, checks type and size on the open descriptor and lets
 * ReadBounded collect the bytes. A missing file gives nullopt; other failures to open, check or
 * read throw a FileReadError that names the path.
 */
#include "platform/read_file.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

std::string OpenProblem(int error, LinkRule links) {
  // O_NOFOLLOW answers a link with ELOOP, which would read as a loop of links.
  if (error == ELOOP && links == LinkRule::Refuse) return "is a symbolic link";
  return std::string("cannot open: ") + std::strerror(error);
}

std::string ReadBounded(int fd, const std::string &path, std::size_t maxBytes) {
  std::string content;
  char buffer[16384];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved first, since building the message may change it.
      const int error = errno;
      throw FileReadError(error, path, std::string("cannot read: ") + std::strerror(error));
    }
    if (got == 0) return content;
    // content never grows past maxBytes, so the subtraction cannot wrap, while adding the sizes
    // could. A file of exactly maxBytes passes.
    if (static_cast<std::size_t>(got) > maxBytes - content.size()) {
      throw FileReadError(EFBIG, path, "is larger than " + std::to_string(maxBytes) + " bytes");
    }
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

// The base class is built before the members, so it still sees path before the move empties it.
FileReadError::FileReadError(int error, std::string path, const std::string &reason)
    : std::system_error(error, std::generic_category(), path + ": " + reason),
      path_(std::move(path)),
      reason_(reason),
      text_(path_ + ": " + reason) {}

// name is resolved against folderFd; path serves only for error messages.
std::optional<std::string> ReadRegularFileAt(int folderFd, const std::string &name,
                                             const std::string &path, std::size_t maxBytes,
                                             LinkRule links, struct stat *status) {
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (links == LinkRule::Refuse) flags |= O_NOFOLLOW;
  UniqueFd fd(::openat(folderFd, name.c_str(), flags));
  if (!fd) {
    const int error = errno;
    if (error == ENOENT) return std::nullopt;
    throw FileReadError(error, path, OpenProblem(error, links));
  }
  struct stat opened {};
  // Asking the descriptor and not the path makes sure that the file checked is the one read.
  if (::fstat(fd.Get(), &opened) != 0) {
    const int error = errno;
    throw FileReadError(error, path, std::string("cannot stat: ") + std::strerror(error));
  }
  if (!S_ISREG(opened.st_mode)) throw FileReadError(EINVAL, path, "is not a regular file");
  if (status != nullptr) *status = opened;
  // This spares reading a file already known to be too large. ReadBounded counts again, because a
  // file may grow or report size 0, as those in /proc do.
  if (opened.st_size > 0 && static_cast<std::uintmax_t>(opened.st_size) > maxBytes) {
    throw FileReadError(EFBIG, path, "is larger than " + std::to_string(maxBytes) + " bytes");
  }
  return ReadBounded(fd.Get(), path, maxBytes);
}

std::optional<std::string> ReadRegularFile(const std::string &path, std::size_t maxBytes,
                                           LinkRule links, struct stat *status) {
  return ReadRegularFileAt(AT_FDCWD, path, path, maxBytes, links, status);
}

}  // namespace platform
