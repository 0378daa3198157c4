// Opening, creating and closing keys.
#include "platform/registry.h"

#include "registry_access.h"

namespace {

using namespace platform::detail;
using platform::MachineFacts;

constexpr REGSAM kViewFlags = KEY_WOW64_32KEY | KEY_WOW64_64KEY;
constexpr REGSAM kMaximumAllowed = 0x02000000;
constexpr DWORD kOpenLinkOption = 0x00000008;
// Every right that changes a key: set value, create sub-key, create link, delete, write DAC,
// write owner. KEY_WRITE and KEY_ALL_ACCESS contain some of them.
constexpr REGSAM kChangingRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | 0x0020 | 0x00010000 |
                                   0x00040000 | 0x00080000;

REGSAM GrantedAccess(REGSAM desired, HiveId hive, const MachineFacts &facts) {
  if ((desired & kMaximumAllowed) != 0) return MaximumAccess(hive, facts);
  return desired & ~kViewFlags;
}

bool DeniedToUser(const KeyLocation &key, const MachineFacts &facts) {
  return key.hive == HiveId::LocalMachine && !facts.isAdministrator &&
         (key.access & kChangingRights) != 0;
}

// What an open or create call names: the key below an open handle, in the view asked for,
// with the rights the user gets.
struct KeyRequest {
  MachineFacts facts;
  KeyLocation parent;
  KeyLocation key;
};

LSTATUS PrepareRequest(HKEY parentHandle, LPCWSTR subKey, REGSAM desired, KeyRequest &request) {
  request.facts = platform::LoadMachineFacts();
  const auto parent = LookUpHandle(parentHandle, request.facts);
  if (!parent) return ERROR_INVALID_HANDLE;
  request.parent = *parent;
  if (const auto status = LocateSubKey(*parent, subKey, desired, request.key); status != ERROR_SUCCESS) {
    return status;
  }
  request.key.access = GrantedAccess(desired, request.key.hive, request.facts);
  return ERROR_SUCCESS;
}

LSTATUS OpenKey(HKEY parentHandle, LPCWSTR subKey, REGSAM desired, HKEY *result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  KeyRequest request;
  if (const auto status = PrepareRequest(parentHandle, subKey, desired, request); status != ERROR_SUCCESS) {
    return status;
  }
  const auto &key = request.key;
  if (LoadHive(HiveFileOf(key, request.facts))->FindKey(key.path) == nullptr) return ERROR_FILE_NOT_FOUND;
  if (DeniedToUser(key, request.facts)) return ERROR_ACCESS_DENIED;
  *result = AddHandle(key);
  return ERROR_SUCCESS;
}

LSTATUS CreateKey(HKEY parentHandle, LPCWSTR subKey, DWORD options, REGSAM desired,
                  HKEY *result, LPDWORD disposition) {
  if (result == nullptr || subKey == nullptr || options != REG_OPTION_NON_VOLATILE) {
    return ERROR_INVALID_PARAMETER;
  }
  *result = nullptr;
  KeyRequest request;
  if (const auto status = PrepareRequest(parentHandle, subKey, desired, request); status != ERROR_SUCCESS) {
    return status;
  }
  const auto &key = request.key;
  const auto file = HiveFileOf(key, request.facts);
  const bool existed = LoadHive(file)->FindKey(key.path) != nullptr;
  // Creating needs the right on the parent, which HKEY_LOCAL_MACHINE grants administrators only.
  if (!existed && (request.parent.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
  if (DeniedToUser(key, request.facts)) return ERROR_ACCESS_DENIED;
  bool created = false;
  if (!existed) {
    const auto status = ModifyHive(file, [&](RegistryHive &hive) {
      created = hive.CreateKey(key.path);
      return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
  }
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = AddHandle(key);
  return ERROR_SUCCESS;
}

}  // namespace

// A null or empty sub-key gives a new handle to the same key (never the handle passed in),
// so that closing both handles is always right.
LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, HKEY *phkResult) {
  return Guarded([&] { return OpenKey(hKey, lpSubKey, kMaximumAllowed, phkResult); });
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      HKEY *phkResult) {
  return Guarded([&] {
    if ((ulOptions & ~kOpenLinkOption) != 0) return ERROR_INVALID_PARAMETER;
    return OpenKey(hKey, lpSubKey, samDesired, phkResult);
  });
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/,
                        DWORD dwOptions, REGSAM samDesired, void * /*lpSecurityAttributes*/,
                        HKEY *phkResult, LPDWORD lpdwDisposition) {
  return Guarded([&] {
    return CreateKey(hKey, lpSubKey, dwOptions, samDesired, phkResult, lpdwDisposition);
  });
}

LSTATUS RegCloseKey(HKEY hKey) {
  return Guarded([&] {
    if (IsPredefinedRoot(hKey)) return ERROR_SUCCESS;
    return RemoveHandle(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}
