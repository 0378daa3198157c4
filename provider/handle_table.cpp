#include "handle_table.h"

#include "key_record.h"
#include "provider_record.h"

#include <mutex>
#include <unordered_map>

namespace velstor {

namespace {

struct LiveKey {
  KeyLease record;
  const VELDAKSP_PROVIDER *owner;
};

struct LiveRecords {
  std::mutex lock;
  std::unordered_map<ULONG_PTR, ProviderLease> providers;
  std::unordered_map<ULONG_PTR, LiveKey> keys;
};

// Never destroyed: a caller's clean-up at exit may still free its handles.
LiveRecords &Live() {
  static LiveRecords &records = *new LiveRecords;
  return records;
}

ULONG_PTR Address(const void *record) { return reinterpret_cast<ULONG_PTR>(record); }

}  // namespace

void RegisterProvider(VELDAKSP_PROVIDER *provider) {
  ProviderLease owned(provider, DestroyProviderRecord);
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.providers[Address(provider)] = std::move(owned);
}

ProviderLease LeaseProvider(NCRYPT_PROV_HANDLE handle) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  const auto found = live.providers.find(handle);
  return found == live.providers.end() ? nullptr : found->second;
}

bool UnregisterProvider(const VELDAKSP_PROVIDER *provider) {
  ProviderLease taken;  // released after the table's lock
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  const auto found = live.providers.find(Address(provider));
  if (found == live.providers.end()) return false;
  taken = std::move(found->second);
  live.providers.erase(found);
  return true;
}

bool IsLiveProvider(NCRYPT_PROV_HANDLE handle) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  return live.providers.count(handle) != 0;
}

void RegisterKey(VELDAKSP_KEY *key, const VELDAKSP_PROVIDER *owner) {
  KeyLease owned(key, ReleaseKeyRecord);
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.keys[Address(key)] = LiveKey{std::move(owned), owner};
}

KeyLease LeaseKey(NCRYPT_KEY_HANDLE handle, const VELDAKSP_PROVIDER *owner) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  const auto found = live.keys.find(handle);
  if (found == live.keys.end() || found->second.owner != owner) return nullptr;
  return found->second.record;
}

KeyLease UnregisterKey(NCRYPT_KEY_HANDLE handle, const VELDAKSP_PROVIDER *owner) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  const auto found = live.keys.find(handle);
  if (found == live.keys.end() || found->second.owner != owner) return nullptr;
  KeyLease taken = std::move(found->second.record);
  live.keys.erase(found);
  return taken;
}

std::vector<KeyLease> TakeKeysOf(const VELDAKSP_PROVIDER *owner) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  std::vector<KeyLease> taken;
  for (auto at = live.keys.begin(); at != live.keys.end();) {
    if (at->second.owner != owner) {
      ++at;
      continue;
    }
    taken.push_back(std::move(at->second.record));
    at = live.keys.erase(at);
  }
  return taken;
}

}  // namespace velstor
