// One version of a file, told without reading it: which file it is (device and inode), its
// size and its modification time in nanoseconds. A file replaced atomically is a new inode,
// so a replacement of equal size within one tick of the clock is still a change.
#pragma once

#include <sys/stat.h>

#include <cstdint>

namespace platform {

struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = -1;
  std::int64_t mtimeNs = 0;

  static FileStamp Of(const struct stat &status);
  bool operator==(const FileStamp &other) const;
  bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

std::int64_t ModificationTimeNs(const struct stat &status);
std::int64_t ChangeTimeNs(const struct stat &status);

}  // namespace platform
