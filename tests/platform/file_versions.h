// Versions of a file that its stamp alone can hardly tell apart: rewritten in place or
// replaced by rename with the old modification time kept, as a write within one tick of the
// file system's clock leaves it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace file_versions {

inline struct stat StatusOf(const std::string &path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status;
}

inline void SetModificationTime(const std::string &path, const struct timespec &mtime) {
  const struct timespec times[2] = {mtime, mtime};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

inline void WriteInPlace(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The same inode with new bytes and the modification time it had.
inline void RewriteKeepingTime(const std::string &path, const std::string &text) {
  const auto before = StatusOf(path);
  WriteInPlace(path, text);
  SetModificationTime(path, before.st_mtim);
}

// A new inode renamed over path, with the modification time the old file had.
inline void ReplaceKeepingTime(const std::string &path, const std::string &text) {
  const auto before = StatusOf(path);
  const std::string temporary = path + ".new";
  WriteInPlace(temporary, text);
  SetModificationTime(temporary, before.st_mtim);
  ASSERT_EQ(::rename(temporary.c_str(), path.c_str()), 0) << path;
}

// Runs writeAndRead until it took well under a tick of the file system's clock, so that the
// version the read kept is not yet trusted by its stamp alone. A loaded machine can be too
// slow many times in a row, so it tries for a minute, not a number of times; false then.
inline bool WithinATick(const std::function<void()> &writeAndRead) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  do {
    const auto start = std::chrono::steady_clock::now();
    writeAndRead();
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(25)) return true;
  } while (std::chrono::steady_clock::now() < giveUp);
  return false;
}

// Long enough for a version just written to be trusted by its stamp alone.
inline void WaitUntilSettled() { std::this_thread::sleep_for(std::chrono::milliseconds(150)); }

}  // namespace file_versions
