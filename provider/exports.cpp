// The library's C boundary: each export forwards to its entry point, and nothing is thrown
// across it.
#include "entry_points.h"
#include "export_frame.h"
#include "process_objects.h"

// Exports keep plain C names, so they can be looked up by name, and stay visible even when the
// library is built with hidden symbols by default.
#define VELSTOR_EXPORT extern "C" __attribute__((visibility("default")))

using velstor::Guard;

// Only process attach does any work; thread notices and process detach are answered with TRUE and
// touch nothing. By the Windows loader's contract, FALSE at attach makes the load fail, so the
// result of AttachProcess decides whether the library can be used.
VELSTOR_EXPORT BOOL DllMain(HMODULE, DWORD fdwReason, void *) {
  if (fdwReason != DLL_PROCESS_ATTACH) return TRUE;
  return Guard([] { return velstor::AttachProcess() ? TRUE : FALSE; });
}

// CNG finds a key storage provider through this one name and reaches the other operations through
// the function table, so the name and signature are fixed. It returns NTSTATUS, while the table's
// functions return SECURITY_STATUS.
VELSTOR_EXPORT NTSTATUS GetKeyStorageInterface(LPCWSTR pszProviderName,
                                               NCRYPT_KEY_STORAGE_FUNCTION_TABLE **ppFunctionTable,
                                               DWORD dwFlags) {
  // The velstor:: qualifier is needed: the export has the same name as its entry point, so an
  // unqualified call would find the export and recurse without end.
  return Guard([&] { return velstor::GetKeyStorageInterface(pszProviderName, ppFunctionTable, dwFlags); });
}

// Like the other exports in the table, this must match its slot's function pointer type exactly,
// since FunctionTable stores it without a cast.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPOpenProvider(NCRYPT_PROV_HANDLE *phProvider,
                                                    LPCWSTR pszProviderName, DWORD dwFlags) {
  return Guard([&] { return velstor::OpenProvider(phProvider, pszProviderName, dwFlags); });
}

// A key opened here is registered under hProvider, so later calls must pass the same pair of
// handles. It belongs to the caller until VELDAKSPFreeKey, or until the provider itself is freed.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPOpenKey(NCRYPT_PROV_HANDLE hProvider,
                                               NCRYPT_KEY_HANDLE *phKey, LPCWSTR pszKeyName,
                                               DWORD dwLegacyKeySpec, DWORD dwFlags) {
  return Guard([&] { return velstor::OpenKey(hProvider, phKey, pszKeyName, dwLegacyKeySpec, dwFlags); });
}

// Checks the provider handle and then answers NTE_NOT_SUPPORTED, so no key is created and *phKey
// is not set.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPCreatePersistedKey(NCRYPT_PROV_HANDLE hProvider,
                                                          NCRYPT_KEY_HANDLE *phKey,
                                                          LPCWSTR pszAlgId, LPCWSTR pszKeyName,
                                                          DWORD dwLegacyKeySpec, DWORD dwFlags) {
  return Guard([&] {
    return velstor::CreatePersistedKey(hProvider, phKey, pszAlgId, pszKeyName, dwLegacyKeySpec, dwFlags);
  });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPGetProviderProperty(NCRYPT_PROV_HANDLE hProvider,
                                                           LPCWSTR pszProperty, PBYTE pbOutput,
                                                           DWORD cbOutput, DWORD *pcbResult,
                                                           DWORD dwFlags) {
  return Guard([&] {
    return velstor::GetProviderProperty(hProvider, pszProperty, pbOutput, cbOutput, pcbResult, dwFlags);
  });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPGetKeyProperty(NCRYPT_PROV_HANDLE hProvider,
                                                      NCRYPT_KEY_HANDLE hKey, LPCWSTR pszProperty,
                                                      PBYTE pbOutput, DWORD cbOutput,
                                                      DWORD *pcbResult, DWORD dwFlags) {
  return Guard([&] {
    return velstor::GetKeyProperty(hProvider, hKey, pszProperty, pbOutput, cbOutput, pcbResult, dwFlags);
  });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPSetProviderProperty(NCRYPT_PROV_HANDLE hProvider,
                                                           LPCWSTR pszProperty, PBYTE pbInput,
                                                           DWORD cbInput, DWORD dwFlags) {
  return Guard([&] { return velstor::SetProviderProperty(hProvider, pszProperty, pbInput, cbInput, dwFlags); });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPSetKeyProperty(NCRYPT_PROV_HANDLE hProvider,
                                                      NCRYPT_KEY_HANDLE hKey, LPCWSTR pszProperty,
                                                      PBYTE pbInput, DWORD cbInput, DWORD dwFlags) {
  return Guard([&] { return velstor::SetKeyProperty(hProvider, hKey, pszProperty, pbInput, cbInput, dwFlags); });
}

// Reaches KeyAndFlagsEntry, which checks both handles and then answers NTE_NOT_SUPPORTED; the key
// record is left as it was.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPFinalizeKey(NCRYPT_PROV_HANDLE hProvider,
                                                   NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  return Guard([&] { return velstor::FinalizeKey(hProvider, hKey, dwFlags); });
}

// Since the delete is refused, the key stays registered and its handle still has to be released
// with VELDAKSPFreeKey.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPDeleteKey(NCRYPT_PROV_HANDLE hProvider,
                                                 NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  return Guard([&] { return velstor::DeleteKey(hProvider, hKey, dwFlags); });
}

// On success the keys still open through this provider are released with it, so their handles must
// not be used afterwards. If the session cannot be closed, the provider stays registered under the
// same handle.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPFreeProvider(NCRYPT_PROV_HANDLE hProvider) {
  return Guard([&] { return velstor::FreeProvider(hProvider); });
}

// Needs the provider through which the key was opened; with another one the key is unknown and the
// answer is NTE_INVALID_HANDLE.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPFreeKey(NCRYPT_PROV_HANDLE hProvider,
                                               NCRYPT_KEY_HANDLE hKey) {
  return Guard([&] { return velstor::FreeKey(hProvider, hKey); });
}

// Takes no provider handle, so the buffer alone must identify what to release. Key names and the
// enumeration state from VELDAKSPEnumKeys come back through here.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPFreeBuffer(PVOID pvInput) {
  return Guard([&] { return velstor::FreeBuffer(pvInput); });
}

// Only the handles are checked before NTE_NOT_SUPPORTED is returned, so pbOutput and pcbResult are
// not filled in and must not be read as a size answer.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPEncrypt(NCRYPT_PROV_HANDLE hProvider,
                                               NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                                               DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput,
                                               DWORD cbOutput, DWORD *pcbResult, DWORD dwFlags) {
  return Guard([&] {
    return velstor::Encrypt(hProvider, hKey, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput,
                            pcbResult, dwFlags);
  });
}

// Has the same signature as VELDAKSPEncrypt, so the compiler cannot tell the two apart if their
// table entries are swapped.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPDecrypt(NCRYPT_PROV_HANDLE hProvider,
                                               NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                                               DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput,
                                               DWORD cbOutput, DWORD *pcbResult, DWORD dwFlags) {
  return Guard([&] {
    return velstor::Decrypt(hProvider, hKey, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput,
                            pcbResult, dwFlags);
  });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPIsAlgSupported(NCRYPT_PROV_HANDLE hProvider,
                                                      LPCWSTR pszAlgId, DWORD dwFlags) {
  return Guard([&] { return velstor::IsAlgSupported(hProvider, pszAlgId, dwFlags); });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPEnumAlgorithms(NCRYPT_PROV_HANDLE hProvider,
                                                      DWORD dwAlgClass, DWORD *pdwAlgCount,
                                                      NCryptAlgorithmName **ppAlgList,
                                                      DWORD dwFlags) {
  return Guard([&] {
    return velstor::EnumAlgorithms(hProvider, dwAlgClass, pdwAlgCount, ppAlgList, dwFlags);
  });
}

// Hands out one key name per call. The caller starts with *ppEnumState null and passes the
// returned state back for the next name; pszScope does not narrow the result.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPEnumKeys(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszScope,
                                                NCryptKeyName **ppKeyName, PVOID *ppEnumState,
                                                DWORD dwFlags) {
  return Guard([&] { return velstor::EnumKeys(hProvider, pszScope, ppKeyName, ppEnumState, dwFlags); });
}

// phKey comes after the parameter list here, not second as in VELDAKSPOpenKey. Only hProvider is
// checked before NTE_NOT_SUPPORTED, so pbData is not parsed.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPImportKey(NCRYPT_PROV_HANDLE hProvider,
                                                 NCRYPT_KEY_HANDLE hImportKey,
                                                 LPCWSTR pszBlobType,
                                                 NCryptBufferDesc *pParameterList,
                                                 NCRYPT_KEY_HANDLE *phKey, PBYTE pbData,
                                                 DWORD cbData, DWORD dwFlags) {
  return Guard([&] {
    return velstor::ImportKey(hProvider, hImportKey, pszBlobType, pParameterList, phKey, pbData,
                              cbData, dwFlags);
  });
}

// Three integer handles are passed here: provider, key to export, then the key meant to protect
// the blob. Keep the order when forwarding, as the compiler will not catch two swapped key
// handles.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPExportKey(NCRYPT_PROV_HANDLE hProvider,
                                                 NCRYPT_KEY_HANDLE hKey,
                                                 NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                                                 NCryptBufferDesc *pParameterList, PBYTE pbOutput,
                                                 DWORD cbOutput, DWORD *pcbResult, DWORD dwFlags) {
  return Guard([&] {
    return velstor::ExportKey(hProvider, hKey, hExportKey, pszBlobType, pParameterList, pbOutput,
                              cbOutput, pcbResult, dwFlags);
  });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPSignHash(NCRYPT_PROV_HANDLE hProvider,
                                                NCRYPT_KEY_HANDLE hKey, void *pPaddingInfo,
                                                PBYTE pbHashValue, DWORD cbHashValue,
                                                PBYTE pbSignature, DWORD cbSignature,
                                                DWORD *pcbResult, DWORD dwFlags) {
  return Guard([&] {
    return velstor::SignHash(hProvider, hKey, pPaddingInfo, pbHashValue, cbHashValue, pbSignature,
                             cbSignature, pcbResult, dwFlags);
  });
}

// There is no pcbResult because the status is the whole verdict. It is NTE_NOT_SUPPORTED once the
// handles pass, which says nothing about whether the signature matches.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPVerifySignature(NCRYPT_PROV_HANDLE hProvider,
                                                       NCRYPT_KEY_HANDLE hKey, void *pPaddingInfo,
                                                       PBYTE pbHashValue, DWORD cbHashValue,
                                                       PBYTE pbSignature, DWORD cbSignature,
                                                       DWORD dwFlags) {
  return Guard([&] {
    return velstor::VerifySignature(hProvider, hKey, pPaddingInfo, pbHashValue, cbHashValue,
                                    pbSignature, cbSignature, dwFlags);
  });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPPromptUser(NCRYPT_PROV_HANDLE hProvider,
                                                  NCRYPT_KEY_HANDLE hKey, LPCWSTR pszOperation,
                                                  DWORD dwFlags) {
  return Guard([&] { return velstor::PromptUser(hProvider, hKey, pszOperation, dwFlags); });
}

VELSTOR_EXPORT SECURITY_STATUS VELDAKSPNotifyChangeKey(NCRYPT_PROV_HANDLE hProvider,
                                                       HANDLE *phEvent, DWORD dwFlags) {
  return Guard([&] { return velstor::NotifyChangeKey(hProvider, phEvent, dwFlags); });
}

// Private key first, then public key: both have the same type, so only the order tells them apart.
// A secret handle is what VELDAKSPDeriveKey and VELDAKSPFreeSecret take.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPSecretAgreement(NCRYPT_PROV_HANDLE hProvider,
                                                       NCRYPT_KEY_HANDLE hPrivKey,
                                                       NCRYPT_KEY_HANDLE hPubKey,
                                                       NCRYPT_SECRET_HANDLE *phAgreedSecret,
                                                       DWORD dwFlags) {
  return Guard([&] {
    return velstor::SecretAgreement(hProvider, hPrivKey, hPubKey, phAgreedSecret, dwFlags);
  });
}

// dwFlags is ULONG here and DWORD in the other exports; the parameter type has to agree with the
// table's slot.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPDeriveKey(NCRYPT_PROV_HANDLE hProvider,
                                                 NCRYPT_SECRET_HANDLE hSharedSecret,
                                                 LPCWSTR pwszKDF, NCryptBufferDesc *pParameterList,
                                                 PBYTE pbDerivedKey, DWORD cbDerivedKey,
                                                 DWORD *pcbResult, ULONG dwFlags) {
  return Guard([&] {
    return velstor::DeriveKey(hProvider, hSharedSecret, pwszKDF, pParameterList, pbDerivedKey,
                              cbDerivedKey, pcbResult, dwFlags);
  });
}

// A secret is released here and not through VELDAKSPFreeKey, whose lookup covers only registered
// keys.
VELSTOR_EXPORT SECURITY_STATUS VELDAKSPFreeSecret(NCRYPT_PROV_HANDLE hProvider,
                                                  NCRYPT_SECRET_HANDLE hSharedSecret) {
  return Guard([&] { return velstor::FreeSecret(hProvider, hSharedSecret); });
}

namespace velstor {

// The initializer is positional, so its order must be the field order of
// NCRYPT_KEY_STORAGE_FUNCTION_TABLE, with the interface version first. A misplaced entry is caught
// only where the signatures differ: the FinalizeKey and DeleteKey entries, for example, could
// trade places unnoticed.
NCRYPT_KEY_STORAGE_FUNCTION_TABLE *FunctionTable() {
  // Lives as long as the library; every caller gets this same table.
  static NCRYPT_KEY_STORAGE_FUNCTION_TABLE table = {
      NCRYPT_KEY_STORAGE_INTERFACE_VERSION,
      VELDAKSPOpenProvider,
      VELDAKSPOpenKey,
      VELDAKSPCreatePersistedKey,
      VELDAKSPGetProviderProperty,
      VELDAKSPGetKeyProperty,
      VELDAKSPSetProviderProperty,
      VELDAKSPSetKeyProperty,
      VELDAKSPFinalizeKey,
      VELDAKSPDeleteKey,
      VELDAKSPFreeProvider,
      VELDAKSPFreeKey,
      VELDAKSPFreeBuffer,
      VELDAKSPEncrypt,
      VELDAKSPDecrypt,
      VELDAKSPIsAlgSupported,
      VELDAKSPEnumAlgorithms,
      VELDAKSPEnumKeys,
      VELDAKSPImportKey,
      VELDAKSPExportKey,
      VELDAKSPSignHash,
      VELDAKSPVerifySignature,
      VELDAKSPPromptUser,
      VELDAKSPNotifyChangeKey,
      VELDAKSPSecretAgreement,
      VELDAKSPDeriveKey,
      VELDAKSPFreeSecret,
  };
  return &table;
}

}  // namespace velstor
