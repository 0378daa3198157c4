#include "simtoken/state_store.h"

#include "platform/system_root.h"
#include "state_json.h"
#include "unique_fd.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace simtoken {
namespace {

std::string ErrnoText() { return std::strerror(errno); }

std::int64_t MtimeNs(const struct stat &st)
{
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

void MakeFolder(const std::string &path)
{
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    throw StateFileError(path, "cannot create folder: " + ErrnoText());
}

// The system root with any missing parents (a fresh ~/.local/share/velda, say).
void MakeFolders(const std::string &path)
{
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) throw StateFileError(path, "cannot create folder: " + error.message());
}

void WriteAll(int fd, const std::string &text, const std::string &path)
{
  const char *data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t written = ::write(fd, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw StateFileError(path, "cannot write: " + ErrnoText());
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

std::string ReadAll(int fd, const std::string &path)
{
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw StateFileError(path, "cannot read: " + ErrnoText());
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The exclusive lock for a read-modify-write; released when it goes out of scope.
class FileLock {
 public:
  explicit FileLock(const std::string &lockPath)
      : fd_(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
  {
    if (!fd_.Valid()) throw StateFileError(lockPath, "cannot open lock file: " + ErrnoText());
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) throw StateFileError(lockPath, "cannot lock: " + ErrnoText());
    }
  }

 private:
  UniqueFd fd_;  // closing it releases the lock
};

std::string UniqueTempPath(const std::string &filePath)
{
  static std::atomic<unsigned> counter{0};
  return filePath + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

}  // namespace

StateFileError::StateFileError(const std::string &path, const std::string &reason)
    : std::runtime_error("device state file " + path + ": " + reason), path_(path)
{
}

bool StateStore::FileStamp::operator==(const FileStamp &other) const
{
  return device == other.device && inode == other.inode && size == other.size &&
         mtimeNs == other.mtimeNs;
}

StateStore::StateStore(std::string systemRoot)
    : root_(std::move(systemRoot)),
      folder_(root_ + "/devices"),
      filePath_(folder_ + "/state.json"),
      lockPath_(folder_ + "/state.lock")
{
}

StateStore StateStore::ForSystemRoot() { return StateStore(platform::SystemRoot()); }

bool StateStore::Exists() const
{
  struct stat st {};
  return ::stat(filePath_.c_str(), &st) == 0;
}

void StateStore::Create(const DeviceState &initial, bool replaceExisting)
{
  MakeFolders(root_);
  MakeFolder(folder_);
  FileLock lock(lockPath_);
  FileStamp previous;
  struct stat st {};
  if (::stat(filePath_.c_str(), &st) == 0) {
    if (!replaceExisting) throw StateFileError(filePath_, "already exists");
    previous.mtimeNs = MtimeNs(st);
  }
  DeviceState state = initial;
  WriteFile(state, previous);
}

const DeviceState &StateStore::Read()
{
  struct stat st {};
  if (::stat(filePath_.c_str(), &st) != 0)
    throw StateFileError(filePath_, errno == ENOENT ? "does not exist (no device state set up)"
                                                    : "cannot stat: " + ErrnoText());
  FileStamp now{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::int64_t>(st.st_size), MtimeNs(st)};
  if (haveCache_ && now == cachedStamp_) return cached_;
  FileStamp stamp;
  DeviceState state = ParseFile(&stamp);
  cached_ = std::move(state);
  cachedStamp_ = stamp;
  haveCache_ = true;
  return cached_;
}

void StateStore::Update(const std::function<void(DeviceState &)> &change)
{
  UpdateIf([&change](DeviceState &state) {
    change(state);
    return true;
  });
}

bool StateStore::UpdateIf(const std::function<bool(DeviceState &)> &change)
{
  FileLock lock(lockPath_);
  // Always read under the lock: the cache may be older than another process's write.
  FileStamp previous;
  DeviceState state = ParseFile(&previous);
  if (!change(state)) return false;
  WriteFile(state, previous);
  return true;
}

void StateStore::Invalidate() { haveCache_ = false; }

DeviceState StateStore::ParseFile(FileStamp *stamp)
{
  UniqueFd fd(::open(filePath_.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.Valid())
    throw StateFileError(filePath_, errno == ENOENT ? "does not exist (no device state set up)"
                                                    : "cannot open: " + ErrnoText());
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) throw StateFileError(filePath_, "cannot stat: " + ErrnoText());
  std::string text = ReadAll(fd.Get(), filePath_);
  ++parseCount_;
  DeviceState state;
  try {
    state = StateFromJson(nlohmann::json::parse(text));
  } catch (const std::exception &e) {
    throw StateFileError(filePath_, std::string("corrupt: ") + e.what());
  }
  *stamp = FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), MtimeNs(st)};
  return state;
}

// Writes a temp file, gives it an mtime later than the previous file's (so that a reused
// inode of the same size can never look unchanged), syncs it and renames it into place.
void StateStore::WriteFile(DeviceState &state, const FileStamp &previous)
{
  ++state.generation;
  const std::string text = StateToJson(state).dump(1);
  const std::string tempPath = UniqueTempPath(filePath_);
  UniqueFd fd(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!fd.Valid()) throw StateFileError(tempPath, "cannot create: " + ErrnoText());
  try {
    WriteAll(fd.Get(), text, tempPath);
    auto nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    std::int64_t mtime = std::max<std::int64_t>(nowNs, previous.mtimeNs + 1);
    struct timespec times[2];
    times[0].tv_sec = mtime / 1000000000LL;
    times[0].tv_nsec = mtime % 1000000000LL;
    times[1] = times[0];
    if (::futimens(fd.Get(), times) != 0) throw StateFileError(tempPath, "cannot set time: " + ErrnoText());
    if (::fsync(fd.Get()) != 0) throw StateFileError(tempPath, "cannot sync: " + ErrnoText());
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0) throw StateFileError(tempPath, "cannot stat: " + ErrnoText());
    if (::rename(tempPath.c_str(), filePath_.c_str()) != 0)
      throw StateFileError(filePath_, "cannot replace: " + ErrnoText());
    cached_ = state;
    cachedStamp_ = FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                             static_cast<std::int64_t>(st.st_size), MtimeNs(st)};
    haveCache_ = true;
  } catch (...) {
    ::unlink(tempPath.c_str());
    throw;
  }
  UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Valid()) ::fsync(folder.Get());
}

}  // namespace simtoken
