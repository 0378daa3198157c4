#include "platform/replace_file.h"

#include "path_parts.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <utility>
#include <vector>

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

std::atomic<FlushCall> theFlushCall{&::fsync};

int Flush(int fd) { return theFlushCall.load()(fd); }

std::string TemporaryName(const std::string &fileName, std::random_device &random) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".%ld.%08x", static_cast<long>(::getpid()),
                static_cast<unsigned>(random()));
  return fileName + suffix;
}

// The writer's pid when name is one of our temporary files for fileName, else 0.
pid_t WriterOf(const std::string &name, const std::string &fileName) {
  if (name.size() <= fileName.size() || name.compare(0, fileName.size(), fileName) != 0) {
    return 0;
  }
  // ".<pid>.<8 hex digits>", exactly as TemporaryName writes it.
  const std::string rest = name.substr(fileName.size());
  const auto dot = rest.find('.', 1);
  if (rest[0] != '.' || dot == std::string::npos || dot == 1 || dot > 11) return 0;
  if (rest.size() - dot - 1 != 8) return 0;
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!std::all_of(rest.begin() + 1, rest.begin() + static_cast<long>(dot), isDigit)) return 0;
  if (!std::all_of(rest.begin() + static_cast<long>(dot) + 1, rest.end(),
                   [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
    return 0;
  }
  const unsigned long long pid = std::stoull(rest.substr(1, dot - 1));
  return pid > 0 && pid <= INT32_MAX ? static_cast<pid_t>(pid) : 0;
}

bool IsGone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Temporary files of writers killed before their rename: full copies of the content that
// nothing would ever remove.
void RemoveLeftovers(int folderFd, const std::string &fileName) {
  const int listing = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  const std::unique_ptr<DIR, int (*)(DIR *)> folder(::fdopendir(listing), &::closedir);
  if (!folder) {
    ::close(listing);
    return;
  }
  std::vector<std::string> gone;
  while (const dirent *entry = ::readdir(folder.get())) {
    const pid_t writer = WriterOf(entry->d_name, fileName);
    if (writer != 0 && IsGone(writer)) gone.emplace_back(entry->d_name);
  }
  for (const auto &name : gone) ::unlinkat(folderFd, name.c_str(), 0);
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
  RemoveLeftovers(folderFd, fileName);
  auto [fd, name, error] = CreateTemporaryFile(folderFd, fileName, mode);
  if (!fd) return ReplaceFailure{ReplaceStep::CreateTemporary, error, name};
  TemporaryFile temporary(folderFd, name);
  // The umask must not narrow the mode the caller asked for.
  if (::fchmod(fd.Get(), mode) != 0) return Failed(ReplaceStep::SetMode, name);
  if (!WriteAll(fd.Get(), content)) return Failed(ReplaceStep::Write, name);
  if (prepare) prepare(fd.Get(), name);
  if (Flush(fd.Get()) != 0) return Failed(ReplaceStep::Flush, name);
  if (fd.Close() != 0) return Failed(ReplaceStep::Close, name);
  if (::renameat(folderFd, name.c_str(), folderFd, fileName.c_str()) != 0) {
    return Failed(ReplaceStep::Rename, name);
  }
  temporary.Keep();
  // The rename is only durable once the folder itself reached the disk.
  if (Flush(folderFd) != 0) return Failed(ReplaceStep::FlushFolder, std::string());
  return std::nullopt;
}

std::optional<ReplaceFailure> ReplaceFile(const std::string &path, std::string_view content,
                                          mode_t mode, const PrepareTemporary &prepare) {
  const UniqueFd folder(
      ::open(detail::FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return Failed(ReplaceStep::OpenFolder, std::string());
  return ReplaceFileAt(folder.Get(), detail::NameOf(path), content, mode, prepare);
}

FlushCall SetFlushCallForTests(FlushCall flush) {
  return theFlushCall.exchange(flush != nullptr ? flush : &::fsync);
}

}  // namespace platform
