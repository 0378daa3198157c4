// The work behind each exported entry point; the exports only forward to these.
#pragma once

#include "platform/cng_key_storage.h"

namespace velstor {

// The table of function pointers through which CNG reaches a key storage provider.
NCRYPT_KEY_STORAGE_FUNCTION_TABLE *FunctionTable();
// Hands the table out through ppFunctionTable. It returns an NTSTATUS, unlike the SECURITY_STATUS
// of the operations below.
NTSTATUS GetKeyStorageInterface(LPCWSTR pszProviderName,
                                NCRYPT_KEY_STORAGE_FUNCTION_TABLE **ppFunctionTable, DWORD dwFlags);

// The handle stored in phProvider is the hProvider of the later calls, until FreeProvider ends it.
SECURITY_STATUS OpenProvider(NCRYPT_PROV_HANDLE *phProvider, LPCWSTR pszProviderName,
                             DWORD dwFlags);
SECURITY_STATUS FreeProvider(NCRYPT_PROV_HANDLE hProvider);
// Sizes are in bytes, for string properties too. By CNG convention a null pbOutput asks only for
// the size, returned in pcbResult.
SECURITY_STATUS GetProviderProperty(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                                    PBYTE pbOutput, DWORD cbOutput, DWORD *pcbResult,
                                    DWORD dwFlags);
SECURITY_STATUS SetProviderProperty(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszProperty,
                                    PBYTE pbInput, DWORD cbInput, DWORD dwFlags);
SECURITY_STATUS IsAlgSupported(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszAlgId, DWORD dwFlags);
// The list comes back in memory of the provider, which the caller gives back through FreeBuffer.
SECURITY_STATUS EnumAlgorithms(NCRYPT_PROV_HANDLE hProvider, DWORD dwAlgClass,
                               DWORD *pdwAlgCount, NCryptAlgorithmName **ppAlgList, DWORD dwFlags);
// Takes the buffers handed out by the enumerations, not handles; those have their own free
// functions.
SECURITY_STATUS FreeBuffer(PVOID pvInput);

SECURITY_STATUS OpenKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE *phKey, LPCWSTR pszKeyName,
                        DWORD dwLegacyKeySpec, DWORD dwFlags);
// In CNG a new key is not usable until FinalizeKey; properties such as its length are set in
// between.
SECURITY_STATUS CreatePersistedKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE *phKey,
                                   LPCWSTR pszAlgId, LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                                   DWORD dwFlags);
SECURITY_STATUS GetKeyProperty(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                               LPCWSTR pszProperty, PBYTE pbOutput, DWORD cbOutput,
                               DWORD *pcbResult, DWORD dwFlags);
SECURITY_STATUS SetKeyProperty(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                               LPCWSTR pszProperty, PBYTE pbInput, DWORD cbInput, DWORD dwFlags);
SECURITY_STATUS FinalizeKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags);
// In CNG a successful delete also ends the handle, so FreeKey must not follow it.
SECURITY_STATUS DeleteKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags);
SECURITY_STATUS FreeKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey);
// What pPaddingInfo points to depends on the padding flag in dwFlags, so the two must agree; the
// same holds for Decrypt.
SECURITY_STATUS Encrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                        DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                        DWORD *pcbResult, DWORD dwFlags);
SECURITY_STATUS Decrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                        DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                        DWORD *pcbResult, DWORD dwFlags);
// Yields one key per call. The caller starts with a null *ppEnumState and passes it back
// unchanged; NTE_NO_MORE_ITEMS marks the end in CNG.
SECURITY_STATUS EnumKeys(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszScope, NCryptKeyName **ppKeyName,
                         PVOID *ppEnumState, DWORD dwFlags);
// hImportKey is the key that unwraps the blob, not the result; the new key's handle goes to phKey.
SECURITY_STATUS ImportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hImportKey,
                          LPCWSTR pszBlobType, NCryptBufferDesc *pParameterList,
                          NCRYPT_KEY_HANDLE *phKey, PBYTE pbData, DWORD cbData, DWORD dwFlags);
// hKey is the key written out, hExportKey the one that wraps it, where the blob type calls for
// one.
SECURITY_STATUS ExportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                          NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                          NCryptBufferDesc *pParameterList, PBYTE pbOutput, DWORD cbOutput,
                          DWORD *pcbResult, DWORD dwFlags);
// Takes a finished digest, not the message. As with the other outputs, CNG callers may ask for the
// signature size first.
SECURITY_STATUS SignHash(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, void *pPaddingInfo,
                         PBYTE pbHashValue, DWORD cbHashValue, PBYTE pbSignature,
                         DWORD cbSignature, DWORD *pcbResult, DWORD dwFlags);
// The signature is input here, so there is no pcbResult; the outcome is the status alone.
SECURITY_STATUS VerifySignature(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                void *pPaddingInfo, PBYTE pbHashValue, DWORD cbHashValue,
                                PBYTE pbSignature, DWORD cbSignature, DWORD dwFlags);

SECURITY_STATUS PromptUser(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                           LPCWSTR pszOperation, DWORD dwFlags);
SECURITY_STATUS NotifyChangeKey(NCRYPT_PROV_HANDLE hProvider, HANDLE *phEvent, DWORD dwFlags);
// Combines one's own private key with the other side's public key. The secret stays behind a
// handle, which DeriveKey turns into key bytes.
SECURITY_STATUS SecretAgreement(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hPrivKey,
                                NCRYPT_KEY_HANDLE hPubKey, NCRYPT_SECRET_HANDLE *phAgreedSecret,
                                DWORD dwFlags);
SECURITY_STATUS DeriveKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_SECRET_HANDLE hSharedSecret,
                          LPCWSTR pwszKDF, NCryptBufferDesc *pParameterList, PBYTE pbDerivedKey,
                          DWORD cbDerivedKey, DWORD *pcbResult, ULONG dwFlags);
// Ends a handle from SecretAgreement; keys and providers are freed by their own functions.
SECURITY_STATUS FreeSecret(NCRYPT_PROV_HANDLE hProvider, NCRYPT_SECRET_HANDLE hSharedSecret);

}  // namespace velstor
