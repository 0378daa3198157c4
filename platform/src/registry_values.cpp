// Setting, querying and deleting the values of an open key.
#include "platform/registry.h"

#include "registry_access.h"

namespace {

using namespace platform::detail;

// Handle, access right and arguments are checked before ModifyHive, so a refused call neither
// takes the registry lock nor touches the file.
LSTATUS SetValue(HKEY handle, LPCWSTR name, DWORD type, const BYTE *data, DWORD size) {
  const auto facts = platform::LoadMachineFacts();
  const auto key = LookUpHandle(handle, facts);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  // A null pointer with size 0 is accepted and stores a value without bytes.
  if (data == nullptr && size != 0) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> bytes(data, data + size);
  const std::u16string valueName(NameOrEmpty(name));
  return ModifyHive(HiveFileOf(*key, facts), [&](RegistryHive &hive) {
    // The key is looked up again by path in the freshly read hive, because another process may
    // have deleted it since the handle was opened. The error status then makes ModifyHive return
    // without writing.
    auto *stored = hive.FindKey(key->path);
    if (stored == nullptr) return ERROR_FILE_NOT_FOUND;
    stored->SetValue(valueName, type, std::move(bytes));
    return ERROR_SUCCESS;
  });
}

LSTATUS QueryValue(HKEY handle, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD size) {
  // A buffer needs a size to bound the copy; without a buffer, size may be null or not.
  if (reserved != nullptr || (data != nullptr && size == nullptr)) return ERROR_INVALID_PARAMETER;
  const auto facts = platform::LoadMachineFacts();
  const auto key = LookUpHandle(handle, facts);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  RegistryValue value;
  if (const auto status = ReadValue(*key, name, facts, value); status != ERROR_SUCCESS) {
    return status;
  }
  // Set before the copy, so the caller learns the type even if CopyValueOut reports an error.
  if (type != nullptr) *type = value.type;
  return CopyValueOut(value.data, data, size);
}

LSTATUS DeleteValue(HKEY handle, LPCWSTR name) {
  const auto facts = platform::LoadMachineFacts();
  const auto key = LookUpHandle(handle, facts);
  if (!key) return ERROR_INVALID_HANDLE;
  if ((key->access & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  return ModifyHive(HiveFileOf(*key, facts), [&](RegistryHive &hive) {
    auto *stored = hive.FindKey(key->path);
    // A missing key and a missing value give the same status, and in both cases the file is not
    // rewritten.
    if (stored == nullptr || !stored->DeleteValue(NameOrEmpty(name))) return ERROR_FILE_NOT_FOUND;
    return ERROR_SUCCESS;
  });
}

}  // namespace

// The reserved argument is ignored here, whereas RegQueryValueExW refuses one that is not null.
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType,
                       const BYTE *lpData, DWORD cbData) {
  return Guarded([&] { return SetValue(hKey, lpValueName, dwType, lpData, cbData); });
}

// The bytes exactly as stored: a string written without its NUL comes back without it.
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData) {
  return Guarded([&] { return QueryValue(hKey, lpValueName, lpReserved, lpType, lpData, lpcbData); });
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  return Guarded([&] { return DeleteValue(hKey, lpValueName); });
}
