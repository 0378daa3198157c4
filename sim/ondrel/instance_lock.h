// One running program per system root: a lock on a file of the root, held for the
// program's life and released by the kernel however the program ends.
#pragma once

#include "platform/unique_fd.h"

#include <string>

namespace ondrel {

class InstanceLock {
 public:
  // False when another process holds it. Throws std::system_error when the file cannot
  // be opened.
  bool TryAcquire(const std::string &path);

 private:
  platform::UniqueFd fd_;
};

// $VELDA_SYSTEM_ROOT/devices/ondrel.lock
std::string InstanceLockPath();

}  // namespace ondrel
