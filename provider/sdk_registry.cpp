#include "sdk_registry.h"

#include "platform/registry.h"

namespace velstor {

namespace {

const WCHAR kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";

// One call opens the key, reads the value and closes the key again: each registry call looks
// at the files once more, and these reads run on every provider open.
bool ReadValue(const WCHAR *name, DWORD typeFlag, void *buffer, DWORD bytes) {
  DWORD size = bytes;
  return RegGetValueW(HKEY_LOCAL_MACHINE, kSdkKey, name, typeFlag | RRF_SUBKEY_WOW6464KEY, nullptr,
                      buffer, &size) == ERROR_SUCCESS;
}

}  // namespace

bool ReadSdkString(const WCHAR *name, WCHAR *buffer, DWORD bytes) {
  return ReadValue(name, RRF_RT_REG_SZ, buffer, bytes);
}

bool ReadSdkDword(const WCHAR *name, DWORD &value) {
  return ReadValue(name, RRF_RT_REG_DWORD, &value, sizeof value);
}

}  // namespace velstor
