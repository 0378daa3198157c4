#include "parsed_file_cache.h"

#include "file_io.h"
#include "platform/file_check_scope.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>

namespace platform::detail {
namespace {

// Linux stamps files from a clock that advances once per tick (at most 10 ms); file systems
// that keep whole seconds (both nanosecond fields 0) may round to 2 s.
constexpr std::int64_t kFineTickNs = 50'000'000;
constexpr std::int64_t kCoarseTickNs = 2'000'000'000;

std::optional<struct stat> StatusOf(const std::string &path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return status;
}

std::int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Whether a later change in place must get other times than this version has.
bool Settled(const struct stat &status, std::int64_t nowNs) {
  const bool wholeSeconds = status.st_mtim.tv_nsec == 0 && status.st_ctim.tv_nsec == 0;
  const auto tick = wholeSeconds ? kCoarseTickNs : kFineTickNs;
  return nowNs - std::max(ModificationTimeNs(status), ChangeTimeNs(status)) > tick;
}

}  // namespace

std::shared_ptr<const void> FileSnapshotCache::Get(const std::string &path, const Parser &parse) {
  const auto scope = FileCheckScope::Current();
  if (scope != 0) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto *entry = Find(path); entry && entry->checkedInScope == scope) return entry->parsed;
  }
  const auto before = StatusOf(path);
  std::optional<Entry> known;
  if (before) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (auto *entry = Find(path)) {
      if (entry->settled && entry->stamp == FileStamp::Of(*before)) {
        entry->checkedInScope = scope;
        return entry->parsed;
      }
      known = *entry;
    }
  }
  // Whatever stat could not tell (a missing file, a folder in the way) reading tells, with
  // the error it always gave.
  auto text = ReadFileIfExists(path, maxBytes_);
  if (!text) return nullptr;
  const auto after = StatusOf(path);
  std::shared_ptr<const void> parsed;
  if (known && known->text == *text) {
    parsed = known->parsed;
  } else {
    parsed = parse(*text);
    std::lock_guard<std::mutex> lock(mutex_);
    ++parses_;
  }
  // Kept only when the file stayed one version while it was read.
  if (before && after && FileStamp::Of(*before) == FileStamp::Of(*after)) {
    std::lock_guard<std::mutex> lock(mutex_);
    Keep(Entry{path, FileStamp::Of(*after), Settled(*after, NowNs()), std::move(*text), parsed, 0, scope});
  }
  return parsed;
}

void FileSnapshotCache::ForgetCheck(const std::string &path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto *entry = Find(path)) entry->checkedInScope = 0;
}

std::uint64_t FileSnapshotCache::ParseCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return parses_;
}

FileSnapshotCache::Entry *FileSnapshotCache::Find(const std::string &path) {
  for (auto &entry : entries_) {
    if (entry.path != path) continue;
    entry.lastUse = ++uses_;
    return &entry;
  }
  return nullptr;
}

void FileSnapshotCache::Keep(Entry entry) {
  entry.lastUse = ++uses_;
  if (auto *existing = Find(entry.path)) {
    *existing = std::move(entry);
    return;
  }
  if (entries_.size() < capacity_) {
    entries_.push_back(std::move(entry));
    return;
  }
  auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const Entry &a, const Entry &b) {
    return a.lastUse < b.lastUse;
  });
  *oldest = std::move(entry);
}

}  // namespace platform::detail
