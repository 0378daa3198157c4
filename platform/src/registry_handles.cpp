#include "registry_handles.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

namespace platform::detail {
namespace {

// Only handles found here are dereferenced, so a closed or made-up handle gives
// ERROR_INVALID_HANDLE instead of touching freed memory.
class HandleTable {
 public:
  HKEY Add(KeyLocation location) {
    auto handle = std::make_unique<RegistryKeyHandle>(RegistryKeyHandle{std::move(location)});
    const HKEY key = handle.get();
    std::lock_guard<std::mutex> lock(mutex_);
    open_.emplace(key, std::move(handle));
    return key;
  }

  std::optional<KeyLocation> Find(HKEY key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(key);
    if (found == open_.end()) return std::nullopt;
    return found->second->location;
  }

  bool Remove(HKEY key) {
    std::unique_ptr<RegistryKeyHandle> handle;  // freed after the lock is released
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = open_.find(key);
    if (found == open_.end()) return false;
    handle = std::move(found->second);
    open_.erase(found);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<HKEY, std::unique_ptr<RegistryKeyHandle>> open_;
};

// Never destroyed: handles may still be closed by other objects' destructors at exit.
HandleTable &Table() {
  static auto *table = new HandleTable;
  return *table;
}

}  // namespace

REGSAM MaximumAccess(HiveId hive, const MachineFacts &facts) {
  return hive == HiveId::LocalMachine && !facts.isAdministrator ? KEY_READ : KEY_ALL_ACCESS;
}

bool IsPredefinedRoot(HKEY handle) {
  return handle == HKEY_CURRENT_USER || handle == HKEY_LOCAL_MACHINE;
}

HKEY AddHandle(KeyLocation location) { return Table().Add(std::move(location)); }

std::optional<KeyLocation> LookUpHandle(HKEY handle, const MachineFacts &facts) {
  if (IsPredefinedRoot(handle)) {
    const auto hive = handle == HKEY_LOCAL_MACHINE ? HiveId::LocalMachine : HiveId::CurrentUser;
    // Without a flag a key opens in the 32-bit program's view.
    return KeyLocation{hive, View::Bits32, u"", MaximumAccess(hive, facts)};
  }
  return Table().Find(handle);
}

bool RemoveHandle(HKEY handle) { return Table().Remove(handle); }

}  // namespace platform::detail
