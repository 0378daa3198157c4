// The single owner of the PINs cached in this process, with the lock and the busy flag of the
// PIN dialog. One record per token serial number: a store replaces the PIN kept for that
// serial, a PIN the token refused is removed.
#pragma once

#include "debug_class.h"
#include "pin_cache.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace velstor {

// PINCACHE of the SDK key: "00000000" forbids caching; any other value, or none, allows it.
bool PinCachingAllowed();

class PinManager {
 public:
  PinManager();
  PinManager(const PinManager &) = delete;
  PinManager &operator=(const PinManager &) = delete;

  // Guards the pool; the thread that holds it may take it again.
  std::recursive_mutex &Lock() { return lock_; }

  // Test and set in one step: true when this caller set the flag (no PIN dialog was open).
  bool TryMarkBusy();
  void ClearBusy();
  bool Busy() const { return busy_.load() != 0; }

  // With no buffer, `length` receives the cached PIN's length; with one (at least `length`
  // bytes) the PIN is copied. NTE_NOT_FOUND when no PIN is cached for the serial,
  // NTE_INVALID_PARAMETER for no length, another failure status when the PIN cannot be
  // read back.
  SECURITY_STATUS GetPin(const TokenSerial &serial, BYTE *buffer, DWORD *length);
  // 1 when stored; 0 when the serial, the PIN or its length is missing; NTE_NOT_SUPPORTED
  // when PINCACHE forbids caching; the failure of PinCache::SetPin otherwise (the PIN kept
  // before for the serial is gone then too). 16 serial bytes are used whatever is passed.
  SECURITY_STATUS StorePin(const BYTE *serial, DWORD serialLength, const BYTE *pin, DWORD length);
  // Forgets the PIN kept for the serial; true when there was one.
  bool RemovePin(const TokenSerial &serial);

 private:
  std::list<std::unique_ptr<PinCache>>::iterator Find(const TokenSerial &serial);

  std::recursive_mutex lock_;
  std::atomic<DWORD> busy_{0};
  std::list<std::unique_ptr<PinCache>> pool_;
  DebugClass log_;
};

}  // namespace velstor
