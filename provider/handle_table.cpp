/*
 * Keeps the addresses of open provider and key records in two containers under one mutex, so a
 * handle is judged by lookup alone and its memory is not read here. Each call holds the lock just
 * for its own lookup or change. A key maps to its owner, which lets a provider being freed collect
 * the keys still open through it.
 */
#include "handle_table.h"

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace velstor {

namespace {

struct LiveRecords {
  std::mutex lock;
  std::unordered_set<ULONG_PTR> providers;
  std::unordered_map<ULONG_PTR, const VELDAKSP_PROVIDER *> keys;  // key -> its provider
};

// Never destroyed: a caller's clean-up at exit may still free its handles.
LiveRecords &Live() {
  static LiveRecords &records = *new LiveRecords;
  return records;
}

ULONG_PTR Address(const void *record) { return reinterpret_cast<ULONG_PTR>(record); }

}  // namespace

void RegisterProvider(const VELDAKSP_PROVIDER *provider) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.providers.insert(Address(provider));
}

void UnregisterProvider(const VELDAKSP_PROVIDER *provider) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  live.providers.erase(Address(provider));
}

bool IsLiveProvider(NCRYPT_PROV_HANDLE handle) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  return live.providers.count(handle) != 0;
}

void RegisterKey(const VELDAKSP_KEY *key, const VELDAKSP_PROVIDER *owner) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  // Assignment rather than insert: if the address is already present, the new owner replaces the
  // old one.
  live.keys[Address(key)] = owner;
}

bool IsLiveKey(NCRYPT_KEY_HANDLE handle, const VELDAKSP_PROVIDER *owner) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  const auto found = live.keys.find(handle);
  return found != live.keys.end() && found->second == owner;
}

bool UnregisterKey(const VELDAKSP_KEY *key) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  return live.keys.erase(Address(key)) != 0;
}

std::vector<VELDAKSP_KEY *> TakeKeysOf(const VELDAKSP_PROVIDER *owner) {
  LiveRecords &live = Live();
  std::lock_guard<std::mutex> guard(live.lock);
  std::vector<VELDAKSP_KEY *> taken;
  for (auto at = live.keys.begin(); at != live.keys.end();) {
    if (at->second != owner) {
      ++at;
      continue;
    }
    taken.push_back(reinterpret_cast<VELDAKSP_KEY *>(at->first));
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns and must
    // not advance again.
    at = live.keys.erase(at);
  }
  return taken;
}

}  // namespace velstor
