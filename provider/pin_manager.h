// The single owner of the PINs cached in this process, with the lock and the busy flag of the
// PIN dialog.
#pragma once

#include "debug_class.h"

#include <atomic>
#include <mutex>

namespace velstor {

class PinManager {
 public:
  PinManager();
  PinManager(const PinManager &) = delete;
  PinManager &operator=(const PinManager &) = delete;

  std::mutex &Lock() { return lock_; }
  // 1 while a PIN dialog is open.
  std::atomic<DWORD> &Busy() { return busy_; }

 private:
  std::mutex lock_;
  std::atomic<DWORD> busy_{0};
  DebugClass log_;
};

}  // namespace velstor
