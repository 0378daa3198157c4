// Makes the flush of the atomic replacement fail for one test: the temporary file's flush
// or the folder's, with EIO.
#pragma once

#include "platform/replace_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace flushseam {

inline int FailFlushOf(int fd, bool folders) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) == folders) {
    errno = EIO;
    return -1;
  }
  return ::fsync(fd);
}
inline int FailFileFlush(int fd) { return FailFlushOf(fd, false); }
inline int FailFolderFlush(int fd) { return FailFlushOf(fd, true); }

class FlushSeam {
 public:
  explicit FlushSeam(platform::FlushCall flush) : previous_(platform::SetFlushCallForTests(flush)) {}
  ~FlushSeam() { platform::SetFlushCallForTests(previous_); }
  FlushSeam(const FlushSeam &) = delete;
  FlushSeam &operator=(const FlushSeam &) = delete;

 private:
  platform::FlushCall previous_;
};

}  // namespace flushseam
