/*
 * Takes an exclusive flock without waiting and keeps the descriptor in the object, because the
 * lock lasts only as long as the open file does.
 */
#include "instance_lock.h"

#include "platform/create_files.h"
#include "platform/system_root.h"

#include <sys/file.h>

#include <cerrno>
#include <system_error>

namespace ondrel {

std::string InstanceLockPath() { return platform::SystemRoot() + "/devices/ondrel.lock"; }

bool InstanceLock::TryAcquire(const std::string &path) {
  platform::UniqueFd fd = platform::OpenOrCreate(path, 0600);
  if (!fd) throw std::system_error(errno, std::generic_category(), "cannot open " + path);
  int result;
  do {
    result = ::flock(fd.Get(), LOCK_EX | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    // This one error means that the lock is held elsewhere; fd_ is then left as it was, and other
    // errors throw.
    if (errno == EWOULDBLOCK) return false;
    throw std::system_error(errno, std::generic_category(), "cannot lock " + path);
  }
  fd_ = std::move(fd);
  return true;
}

}  // namespace ondrel
