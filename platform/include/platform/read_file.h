// Reading a whole file that the system relies on (device state, registry hives, settings,
// journals): it must be a regular file of a bounded size. A FIFO, a device or a folder in
// its place is refused without blocking, and a file that grows without end is never
// taken in whole.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <string>
#include <system_error>

namespace platform {

// A file that could not be read, or is not what it should be. what() names the path.
class FileReadError : public std::system_error {
 public:
  FileReadError(int error, std::string path, const std::string &reason);
  const char *what() const noexcept override { return text_.c_str(); }
  const std::string &Path() const { return path_; }
  // What went wrong, without the path.
  const std::string &Reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
  std::string text_;
};

enum class LinkRule { Follow, Refuse };

// The content of the regular file at path, at most maxBytes; nothing when it does not
// exist. A link is followed (by default) but must lead to a regular file. Throws
// FileReadError for anything else: EINVAL when it is not a regular file, EFBIG when it
// holds more than maxBytes, else the errno of the failed call. status, when given, gets
// the file's status as it was opened.
std::optional<std::string> ReadRegularFile(const std::string &path, std::size_t maxBytes,
                                           LinkRule links = LinkRule::Follow,
                                           struct stat *status = nullptr);

// The same for a name in the folder open as folderFd; path names it in errors.
std::optional<std::string> ReadRegularFileAt(int folderFd, const std::string &name,
                                             const std::string &path, std::size_t maxBytes,
                                             LinkRule links = LinkRule::Follow,
                                             struct stat *status = nullptr);

}  // namespace platform
