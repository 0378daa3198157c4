#include "pin_manager.h"

#include "sdk_registry.h"

#include "platform/debug_output.h"

#include <algorithm>
#include <cstring>

namespace velstor {

bool PinCachingAllowed()
{
  WCHAR value[9] = {};
  if (!ReadSdkString(u"PINCACHE", value, sizeof value)) return true;
  // The comparison covers the eight digits and the ending zero, 18 bytes in all, so a shorter
  // value such as a single 0 still allows caching.
  return std::memcmp(value, u"00000000", sizeof value) != 0;
}

PinManager::PinManager()
{
  OutputDebugStringW(u"PinManager ctor - Entry");
  OutputDebugStringW(u"PinManager ctor - Exit");
}

bool PinManager::TryMarkBusy()
{
  DWORD expected = 0;
  // The exchange succeeds only while the flag is 0, so of two threads calling at once just one
  // gets true and has to call ClearBusy later.
  return busy_.compare_exchange_strong(expected, 1);
}

void PinManager::ClearBusy() { busy_.store(0); }

// The caller must hold the lock, and keep it while using the iterator, because another thread
// could erase the record.
std::list<std::unique_ptr<PinCache>>::iterator PinManager::Find(const TokenSerial &serial)
{
  return std::find_if(pool_.begin(), pool_.end(),
                      [&](const std::unique_ptr<PinCache> &record) { return record->Serial() == serial; });
}

SECURITY_STATUS PinManager::GetPin(const TokenSerial &serial, BYTE *buffer, DWORD *length)
{
  if (!length) return NTE_INVALID_PARAMETER;
  std::lock_guard<std::recursive_mutex> lock(lock_);
  log_.Log("PIN Manager - Retrieving PIN from PIN Cache");
  log_.LogBytes("pbSerial: ", serial.data(), serial.size());
  log_.LogHex("cbSerial: ", kTokenSerialBytes);
  log_.Log("PIN Manager - Iterating through PIN caches");
  const auto record = Find(serial);
  if (record == pool_.end()) {
    log_.Log("PIN Manager - PIN is not found");
    return NTE_NOT_FOUND;
  }
  if (!buffer) log_.Log("PIN Manager - PIN buffer is NULL, returning PIN length");
  const SECURITY_STATUS status = (*record)->GetPin(buffer, length);
  if (status != ERROR_SUCCESS) log_.Log("Failed to get PIN from cache");
  return status;
}

SECURITY_STATUS PinManager::StorePin(const BYTE *serial, DWORD serialLength, const BYTE *pin,
                                     DWORD length)
{
  (void)serialLength;   // always 16 bytes, as the token gives them
  if (!serial || !pin || length == 0) return 0;
  log_.Log("Checking PIN caching setting");
  if (!PinCachingAllowed()) return NTE_NOT_SUPPORTED;
  TokenSerial key;
  std::copy_n(serial, kTokenSerialBytes, key.begin());
  log_.Log("Creating cache to store token PIN");
  log_.Log("Setting cache label");
  auto record = std::make_unique<PinCache>(key);
  log_.Log("Setting PIN");
  const SECURITY_STATUS status = record->SetPin(pin, length);
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto earlier = Find(key);
  if (earlier != pool_.end()) pool_.erase(earlier);   // a newer PIN replaces it, a failed one too
  if (status != ERROR_SUCCESS) {
    log_.LogHex("Unable to set PIN. Error code: ", static_cast<DWORD>(status));
    return status;
  }
  log_.Log("Saving cache to pool");
  pool_.push_back(std::move(record));
  log_.Log("PIN securely saved");
  return 1;
}

bool PinManager::RemovePin(const TokenSerial &serial)
{
  std::lock_guard<std::recursive_mutex> lock(lock_);
  const auto record = Find(serial);
  if (record == pool_.end()) return false;
  pool_.erase(record);
  log_.Log("PIN Manager - PIN removed from cache");
  return true;
}

}  // namespace velstor
