#include "platform/replace_file.h"

#include "path_parts.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <utility>

namespace platform {
namespace {

constexpr int kTemporaryNameAttempts = 16;

// Removes the temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(int folderFd, std::string name) : folderFd_(folderFd), name_(std::move(name)) {}
  ~TemporaryFile() {
    if (!name_.empty()) ::unlinkat(folderFd_, name_.c_str(), 0);
  }
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  void Keep() { name_.clear(); }

 private:
  int folderFd_;
  std::string name_;
};

// Takes errno first, before anything else can change it.
ReplaceFailure Failed(ReplaceStep step, const std::string &temporaryName) {
  const int error = errno;
  return ReplaceFailure{step, error, temporaryName};
}

std::string TemporaryName(const std::string &fileName, std::random_device &random) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random()));
  return fileName + suffix;
}

struct CreatedFile {
  UniqueFd fd;       // invalid on a failure
  std::string name;  // on a failure, the name tried last
  int error = 0;
};

// A fresh file of ours in the folder: exclusive, never through a link.
CreatedFile CreateTemporaryFile(int folderFd, const std::string &fileName, mode_t mode) {
  std::random_device random;
  CreatedFile created;
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    created.name = TemporaryName(fileName, random);
    created.fd.Reset(::openat(folderFd, created.name.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (created.fd) return created;
    created.error = errno;
    if (created.error != EEXIST) break;
  }
  return created;
}

}  // namespace

std::optional<ReplaceFailure> ReplaceFileAt(int folderFd, const std::string &fileName,
                                            std::string_view content, mode_t mode,
                                            const PrepareTemporary &prepare) {
  auto [fd, name, error] = CreateTemporaryFile(folderFd, fileName, mode);
  if (!fd) return ReplaceFailure{ReplaceStep::CreateTemporary, error, name};
  TemporaryFile temporary(folderFd, name);
  // The umask must not narrow the mode the caller asked for.
  if (::fchmod(fd.Get(), mode) != 0) return Failed(ReplaceStep::SetMode, name);
  if (!WriteAll(fd.Get(), content)) return Failed(ReplaceStep::Write, name);
  if (prepare) prepare(fd.Get(), name);
  if (::fsync(fd.Get()) != 0) return Failed(ReplaceStep::Flush, name);
  if (fd.Close() != 0) return Failed(ReplaceStep::Close, name);
  if (::renameat(folderFd, name.c_str(), folderFd, fileName.c_str()) != 0) {
    return Failed(ReplaceStep::Rename, name);
  }
  temporary.Keep();
  // The rename is only durable once the folder itself reached the disk.
  if (::fsync(folderFd) != 0) return Failed(ReplaceStep::FlushFolder, std::string());
  return std::nullopt;
}

std::optional<ReplaceFailure> ReplaceFile(const std::string &path, std::string_view content,
                                          mode_t mode, const PrepareTemporary &prepare) {
  const UniqueFd folder(
      ::open(detail::FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Failed(ReplaceStep::OpenFolder, std::string());
  return ReplaceFileAt(folder.Get(), detail::NameOf(path), content, mode, prepare);
}

}  // namespace platform
