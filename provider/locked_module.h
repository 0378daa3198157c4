// The module's standard function list with every entry behind one process-wide lock, so
// that the provider never has two threads inside the module at once, whatever the module
// promised when it was initialised (possibly by another component, without locking).
#pragma once

#include <p11-kit/pkcs11.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace velstor {

// The provider's one lock over the module. Every module call takes it, and so does every
// entry point for the whole of its work, so that the calls of one operation (an Init and
// its operation, a search, a login and the operation behind it) meet no other thread's
// call on the session. The thread that holds it may take it again.
class ModuleLock {
 public:
  void lock();
  void unlock();
  // Gives up every level this thread holds, for a wait that must not block other
  // callers (a dialog waiting for the user); returns the levels for Reacquire.
  unsigned ReleaseAll();
  void Reacquire(unsigned levels);

 private:
  // Waiting threads are served in the order they came, so that a free or a dialog's
  // return is not starved by threads that take the lock again at once.
  void TakeTurn(std::unique_lock<std::mutex> &guard);
  void PassOn();

  std::mutex mutex_;
  std::condition_variable turn_;
  unsigned long long nextTicket_ = 0;
  unsigned long long serving_ = 0;
  std::thread::id owner_;
  unsigned depth_ = 0;
};

// The lock the provider holds around each call into the module.
ModuleLock &ModuleCallLock();

// Releases the thread's hold on the module lock for its lifetime and takes it back after.
class ModuleLockReleased {
 public:
  ModuleLockReleased() : levels_(ModuleCallLock().ReleaseAll()) {}
  ~ModuleLockReleased() { ModuleCallLock().Reacquire(levels_); }
  ModuleLockReleased(const ModuleLockReleased &) = delete;
  ModuleLockReleased &operator=(const ModuleLockReleased &) = delete;

 private:
  unsigned levels_;
};

// A copy of `real`, the vendor entries behind its standard ones included (so an entry
// found by its position is in the copy too), whose entries take ModuleCallLock() for the
// length of each call and forward to `real`. Builds the table once; later calls return the
// same table.
CK_FUNCTION_LIST *LockedFunctionList(CK_FUNCTION_LIST *real);

}  // namespace velstor
