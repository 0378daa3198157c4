#include "sdk_registry.h"

#include "platform/registry.h"
#include "platform/registry_key.h"

namespace velstor {

namespace {

const WCHAR kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";

bool ReadValue(const WCHAR *name, DWORD typeFlag, void *buffer, DWORD bytes) {
  const platform::RegistryKey key(HKEY_LOCAL_MACHINE, kSdkKey, KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  if (!key) return false;
  DWORD size = bytes;
  return RegGetValueW(key.Get(), nullptr, name, typeFlag, nullptr, buffer, &size) == ERROR_SUCCESS;
}

}  // namespace

bool ReadSdkString(const WCHAR *name, WCHAR *buffer, DWORD bytes) {
  return ReadValue(name, RRF_RT_REG_SZ, buffer, bytes);
}

bool ReadSdkDword(const WCHAR *name, DWORD &value) {
  return ReadValue(name, RRF_RT_REG_DWORD, &value, sizeof value);
}

}  // namespace velstor
