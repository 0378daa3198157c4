// Opening, enumerating and freeing keys by name through a provider handle.
#include "entry_points.h"

#include "export_frame.h"
#include "handle_table.h"
#include "key_names.h"
#include "key_object_list.h"
#include "key_record.h"
#include "process_objects.h"
#include "provider_heap.h"

#include <string>

namespace velstor {

namespace {

const char kBadLegacyKeySpec[] =
    "NTE_INVALID_PARAMETER: ((dwLegacyKeySpec & ~(AT_KEYEXCHANGE | AT_SIGNATURE)) != 0) ";
const char kBadFlags[] =
    "NTE_BAD_FLAGS: ((dwFlags & ~(NCRYPT_MACHINE_KEY_FLAG | NCRYPT_SILENT_FLAG)) != 0) ";
// Kept apart from kBadFlags because the machine flag is a known one that is refused, not an
// unknown bit.
const char kMachineKey[] = "NTE_NOT_SUPPORTED:  (dwFlags & NCRYPT_MACHINE_KEY_FLAG) ";

// Shared by opening and enumerating. Unknown bits are tested first: with the machine flag 0x20 and
// the silent flag 0x40, 0x40 passes, 0x20 gives NTE_NOT_SUPPORTED, and 0xA0 gives NTE_BAD_FLAGS
// because of the stray 0x80.
SECURITY_STATUS CheckKeyFlags(ExportFrame &frame, DWORD dwFlags) {
  if ((dwFlags & ~(NCRYPT_MACHINE_KEY_FLAG | NCRYPT_SILENT_FLAG)) != 0)
    return frame.Fail(NTE_BAD_FLAGS, kBadFlags);
  if (dwFlags & NCRYPT_MACHINE_KEY_FLAG) return frame.Fail(NTE_NOT_SUPPORTED, kMachineKey);
  return ERROR_SUCCESS;
}

SECURITY_STATUS OpenKeyWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                            NCRYPT_KEY_HANDLE *phKey, LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                            DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL");
  if (!phKey) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: phKey is NULL");
  if (!pszKeyName)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszKeyName is NULL");
  if ((dwLegacyKeySpec & ~(AT_KEYEXCHANGE | AT_SIGNATURE)) != 0)
    return frame.Fail(NTE_INVALID_PARAMETER, kBadLegacyKeySpec);
  if (const SECURITY_STATUS status = CheckKeyFlags(frame, dwFlags); status != ERROR_SUCCESS)
    return status;

  frame.Line("Parsing key name...");
  const std::u16string_view name(pszKeyName);
  const std::u16string_view reader =
      provider->pszReaderName ? std::u16string_view(provider->pszReaderName) : std::u16string_view();
  const std::u16string identifier(KeyIdentifierOf(name, reader));
  if (identifier.size() != name.size()) {
    theExportLog->LogWideString("Reader name found on key name: ", provider->pszReaderName);
    theExportLog->LogWideString("wstrKeyID: ", identifier.c_str());
    theExportLog->LogValue("ReaderName length: ", static_cast<DWORD>(reader.size()));
    theExportLog->LogValue("Position: ", 0);
  }
  frame.Line("Initializing key object");
  frame.Line("Find key with specified key name");
  VELDAKSP_KEY *key = nullptr;
  if (const SECURITY_STATUS status =
          FindVELDAKSPKeyfromObjectList(*provider, identifier.c_str(), key);
      status != ERROR_SUCCESS)
    return status;
  // A list built before the login lacks the private objects, which the token hid.
  if (key->hPrivateKeyObject == 0)
    key->hPrivateKeyObject = FindPrivateKeyObject(provider->hSession, *key);
  if ((dwLegacyKeySpec & AT_KEYEXCHANGE) && key->hPublicKeyObject == 0) {
    ReleaseKeyRecord(key);
    return frame.Fail(NTE_BAD_KEYSET, "NTE_BAD_KEYSET: AT_KEYEXCHANGE key not found");
  }
  if ((dwLegacyKeySpec & AT_SIGNATURE) && key->hPrivateKeyObject == 0) {
    ReleaseKeyRecord(key);
    return frame.Fail(NTE_BAD_KEYSET, "NTE_BAD_KEYSET: AT_SIGNATURE Key not found");
  }
  RegisterKey(key, provider.get());
  *phKey = reinterpret_cast<NCRYPT_KEY_HANDLE>(key);
  frame.Arg("Key opened. Handle: ", key);
  return ERROR_SUCCESS;
}

SECURITY_STATUS EnumKeysWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                             NCryptKeyName **ppKeyName, PVOID *ppEnumState, DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider)
    return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider == NULL ");
  if (!ppKeyName || !ppEnumState)
    return frame.Fail(NTE_INVALID_PARAMETER,
                      "NTE_INVALID_PARAMETER: ppKeyName == NULL || ppEnumState == NULL ");
  if (const SECURITY_STATUS status = CheckKeyFlags(frame, dwFlags); status != ERROR_SUCCESS)
    return status;
  auto *state = static_cast<KeyEnumState *>(*ppEnumState);
  if (!state) {
    frame.Line("EnumState is null");
    if (const SECURITY_STATUS status = InitializeObjectList(*provider); status != ERROR_SUCCESS)
      return frame.Fail(status, "LoadTokenKeys error ");
  } else {
    frame.Line("EnumState is initialized");
  }
  KeyEnumState *const given = state;
  NCryptKeyName *keyName = nullptr;
  const SECURITY_STATUS status = ReadKeyNameFromKeyObjectList(*provider, state, keyName);
  if (status != ERROR_SUCCESS) {
    if (state != given) ReleaseCallerBuffer(state);
    return status;
  }
  *ppKeyName = keyName;
  *ppEnumState = state;
  return ERROR_SUCCESS;
}

SECURITY_STATUS FreeKeyWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                            NCRYPT_KEY_HANDLE hKey) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL");
  // Of two frees of one handle only the first takes it out of the table.
  if (!CheckedKey(provider.get(), hKey) || !UnregisterKey(hKey, provider.get()))
    return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pKey is NULL");
  frame.Line("Deleting key name");
  frame.Line("Deleting public key handle");
  frame.Line("Deleting private key handle");
  frame.Line("Deleting private key blob");
  // The record (name, handles, blob) is wiped and released once no call uses it any more.
  return ERROR_SUCCESS;
}

}  // namespace

SECURITY_STATUS OpenKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE *phKey, LPCWSTR pszKeyName,
                        DWORD dwLegacyKeySpec, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPOpenKey");
  frame.Arg("hProvider       : ", hProvider);
  frame.Arg("phKey           : ", phKey);
  frame.WideArg("pszKeyName      : ", pszKeyName);
  frame.Arg("dwLegacyKeySpec : ", dwLegacyKeySpec);
  frame.Arg("dwFlags         : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return OpenKeyWork(frame, hProvider, phKey, pszKeyName, dwLegacyKeySpec, dwFlags);
  });
}

SECURITY_STATUS EnumKeys(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszScope, NCryptKeyName **ppKeyName,
                         PVOID *ppEnumState, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPEnumKeys");
  frame.Arg("hProvider   : ", hProvider);
  frame.WideArg("pszScope    : ", pszScope);
  frame.Arg("ppKeyName   : ", ppKeyName);
  frame.Arg("ppEnumState : ", ppEnumState);
  frame.Arg("dwFlags     : ", dwFlags);
  ClearProviderCache();
  // pszScope is not handed on, so it appears in the log but has no effect on which names are
  // returned.
  return Complete(frame, [&] { return EnumKeysWork(frame, hProvider, ppKeyName, ppEnumState, dwFlags); });
}

SECURITY_STATUS FreeKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey) {
  ExportFrame frame("VELDAKSPFreeKey");
  frame.Arg("hProvider : ", hProvider);
  frame.Arg("hKey      : ", hKey);
  ClearProviderCache();
  // The work gets both handles, since the key is looked up under its provider.
  return Complete(frame, [&] { return FreeKeyWork(frame, hProvider, hKey); });
}

}  // namespace velstor
