#include "simtoken/state_store.h"

#include "platform/create_files.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/system_root.h"
#include "platform/unique_fd.h"
#include "simtoken/counters.h"
#include "state_json.h"
#include "state_validation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

namespace simtoken {
namespace {

using platform::UniqueFd;

constexpr mode_t kFileMode = 0600;

std::string ErrnoText() { return std::strerror(errno); }

// Far above what any token's objects take (a full token is well under a megabyte).
constexpr std::size_t kStateFileCap = 64 * 1024 * 1024;

// Every user of the machine may look into the system root; the devices folder is ours.
constexpr mode_t kRootFolderMode = 0755;
constexpr mode_t kDevicesFolderMode = 0700;

// The folder with any missing parents (a fresh ~/.local/share/velda, say).
void MakeFolders(const std::string &path, mode_t mode)
{
  if (!platform::MakeFolders(path, mode))
    throw StateFileError(path, "cannot create folder: " + ErrnoText());
}

// The exclusive lock for a read-modify-write; released when it goes out of scope.
class FileLock {
 public:
  explicit FileLock(const std::string &lockPath)
      : fd_(platform::OpenOrCreate(lockPath, kFileMode))
  {
    if (!fd_) throw StateFileError(lockPath, "cannot open lock file: " + ErrnoText());
    while (::flock(fd_.Get(), LOCK_EX) != 0) {
      if (errno != EINTR) throw StateFileError(lockPath, "cannot lock: " + ErrnoText());
    }
  }

 private:
  UniqueFd fd_;  // closing it releases the lock
};

// Later than the previous file's mtime, so that a reused inode of the same size can never
// look unchanged.
void SetMtimeAfter(int fd, std::int64_t previousMtimeNs, const std::string &path)
{
  auto nowNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
  std::int64_t mtime = std::max<std::int64_t>(nowNs, previousMtimeNs + 1);
  struct timespec times[2];
  times[0].tv_sec = mtime / 1000000000LL;
  times[0].tv_nsec = mtime % 1000000000LL;
  times[1] = times[0];
  if (::futimens(fd, times) != 0) throw StateFileError(path, "cannot set time: " + ErrnoText());
}

StateFileError WriteError(const platform::ReplaceFailure &failure, const std::string &folder,
                          const std::string &filePath)
{
  using platform::ReplaceStep;
  const std::string reason = std::strerror(failure.error);
  const std::string tempPath = folder + "/" + failure.temporaryName;
  switch (failure.step) {
    case ReplaceStep::OpenFolder: return StateFileError(folder, "cannot open folder: " + reason);
    case ReplaceStep::CreateTemporary: return StateFileError(tempPath, "cannot create: " + reason);
    case ReplaceStep::SetMode: return StateFileError(tempPath, "cannot set mode: " + reason);
    case ReplaceStep::Write: return StateFileError(tempPath, "cannot write: " + reason);
    case ReplaceStep::Flush: return StateFileError(tempPath, "cannot sync: " + reason);
    case ReplaceStep::Close: return StateFileError(tempPath, "cannot close: " + reason);
    case ReplaceStep::Rename:
    case ReplaceStep::FlushFolder: break;
  }
  return StateFileError(filePath, "cannot replace: " + reason);
}

}  // namespace

StateFileError::StateFileError(const std::string &path, const std::string &reason)
    : std::runtime_error("device state file " + path + ": " + reason), path_(path)
{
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
  MakeFolders(root_, kRootFolderMode);
  MakeFolders(folder_, kDevicesFolderMode);
  FileLock lock(lockPath_);
  FileStamp previous;
  struct stat st {};
  if (::stat(filePath_.c_str(), &st) == 0) {
    if (!replaceExisting) throw StateFileError(filePath_, "already exists");
    previous.mtimeNs = platform::ModificationTimeNs(st);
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
  if (haveCache_ && FileStamp::Of(st) == cachedStamp_) return cached_;
  FileStamp stamp;
  DeviceState state = ParseFile(&stamp);
  cached_ = std::move(state);
  cachedStamp_ = stamp;
  haveCache_ = true;
  ++version_;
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
  struct stat st {};
  std::optional<std::string> text;
  try {
    text = platform::ReadRegularFile(filePath_, kStateFileCap, platform::LinkRule::Follow, &st);
  } catch (const platform::FileReadError &error) {
    throw StateFileError(filePath_, error.Reason());
  }
  if (!text) throw StateFileError(filePath_, "does not exist (no device state set up)");
  ++parseCount_;
  DeviceState state;
  try {
    state = StateFromJson(nlohmann::json::parse(*text));
  } catch (const InvalidStateField &invalid) {
    throw StateFileError(filePath_, std::string("corrupt: ") + invalid.what());
  } catch (const nlohmann::json::parse_error &error) {
    throw StateFileError(filePath_, "corrupt: not JSON (at byte " + std::to_string(error.byte) + ")");
  } catch (const std::exception &e) {
    throw StateFileError(filePath_, std::string("corrupt: ") + e.what());
  }
  *stamp = FileStamp::Of(st);
  return state;
}

// Writes a temp file, gives it an mtime later than the previous file's, syncs it and renames
// it into place.
void StateStore::WriteFile(DeviceState &state, const FileStamp &previous)
{
  TakeNumber(state.generation, "generation");
  // What this store writes, it and every other reader must take again.
  try {
    ValidateState(state);
  } catch (const InvalidStateField &invalid) {
    throw StateFileError(filePath_, std::string("not written: it would be refused: ") + invalid.what());
  }
  const std::string text = StateToJson(state).dump(1);
  FileStamp written;
  const auto failure = platform::ReplaceFile(
      filePath_, text, kFileMode, [&](int fd, const std::string &temporaryName) {
        const std::string tempPath = folder_ + "/" + temporaryName;
        SetMtimeAfter(fd, previous.mtimeNs, tempPath);
        struct stat st {};
        if (::fstat(fd, &st) != 0) throw StateFileError(tempPath, "cannot stat: " + ErrnoText());
        written = FileStamp::Of(st);
      });
  // A folder that did not flush still holds the new file; the next write flushes it again.
  if (failure && !failure->FileReplaced()) throw WriteError(*failure, folder_, filePath_);
  cached_ = state;
  cachedStamp_ = written;
  haveCache_ = true;
  ++version_;
}

}  // namespace simtoken
