/*
 * Condenses a stat result into a stamp, so that two looks at a path can be compared.
 */
#include "platform/file_stamp.h"

namespace platform {
namespace {

// Widened to 64 bits before scaling; 2 s and 5 ns give 2000000005.
std::int64_t Nanoseconds(const struct timespec &time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1000000000LL + time.tv_nsec;
}

}  // namespace

FileStamp FileStamp::Of(const struct stat &status) {
  return FileStamp{static_cast<std::uint64_t>(status.st_dev),
                   static_cast<std::uint64_t>(status.st_ino),
                   static_cast<std::int64_t>(status.st_size), ModificationTimeNs(status)};
}

// The change time takes no part, so a chmod alone leaves two stamps equal.
bool FileStamp::operator==(const FileStamp &other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         mtimeNs == other.mtimeNs;
}

std::int64_t ModificationTimeNs(const struct stat &status) { return Nanoseconds(status.st_mtim); }

std::int64_t ChangeTimeNs(const struct stat &status) { return Nanoseconds(status.st_ctim); }

}  // namespace platform
