#include "file_io.h"

#include "unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace platform::detail {
namespace {

[[noreturn]] void ThrowErrno(const std::string &what, const std::string &path) {
  throw std::system_error(errno, std::generic_category(), what + " " + path);
}

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  const std::string &Path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
};

std::string FolderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The rename is only durable once the folder itself reached the disk.
void SyncFolder(const std::string &folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.Get()) != 0) ThrowErrno("cannot flush the folder", folder);
}

}  // namespace

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> ReadFileIfExists(const std::string &path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    ThrowErrno("cannot open", path);
  }
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.Get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read", path);
    }
    if (got == 0) return content;
    content.append(buffer, static_cast<std::size_t>(got));
  }
}

void ReplaceFileAtomically(const std::string &path, std::string_view content) {
  std::string pattern = path + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) ThrowErrno("cannot create a temporary file for", path);
  TemporaryFile temporary(name.data());
  // mkostemp makes the file private; these files are meant to be read by people and tools.
  if (::fchmod(fd.Get(), 0644) != 0) ThrowErrno("cannot set the mode of", temporary.Path());
  if (!WriteAll(fd.Get(), content)) ThrowErrno("cannot write", temporary.Path());
  if (::fsync(fd.Get()) != 0) ThrowErrno("cannot flush", temporary.Path());
  if (fd.Close() != 0) ThrowErrno("cannot close", temporary.Path());
  if (::rename(temporary.Path().c_str(), path.c_str()) != 0) ThrowErrno("cannot replace", path);
  temporary.Keep();
  SyncFolder(FolderOf(path));
}

}  // namespace platform::detail
