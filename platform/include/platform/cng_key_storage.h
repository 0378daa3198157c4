// The CNG key storage provider interface: what a provider library exports and the function
// table of interface version 1.0 that the router calls. Wide text is UTF-16 (WCHAR is
// char16_t); handles are pointer-sized integers; the structures keep their natural layout.
#pragma once

#include "platform/win_types.h"

#include <cstdint>

using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using ULONG_PTR = std::uintptr_t;
using SECURITY_STATUS = LONG;
using NTSTATUS = LONG;
using PBYTE = BYTE *;
using PVOID = void *;
using HANDLE = void *;
using HMODULE = void *;
using HWND = void *;

using NCRYPT_HANDLE = ULONG_PTR;
using NCRYPT_PROV_HANDLE = ULONG_PTR;
using NCRYPT_KEY_HANDLE = ULONG_PTR;
using NCRYPT_SECRET_HANDLE = ULONG_PTR;
using BCRYPT_ALG_HANDLE = void *;

// Statuses. Unsigned literals cast once, so that comparisons with SECURITY_STATUS hold.
constexpr SECURITY_STATUS CngStatus(std::uint32_t code) { return static_cast<SECURITY_STATUS>(code); }

// These codes have the top bit set, so they turn negative in a 32-bit signed LONG: 0x80090003
// becomes -2146893821. Compare with the named constant or with zero, not with "greater than zero".
constexpr SECURITY_STATUS NTE_BAD_KEY = CngStatus(0x80090003);
constexpr SECURITY_STATUS NTE_BAD_DATA = CngStatus(0x80090005);
constexpr SECURITY_STATUS NTE_BAD_SIGNATURE = CngStatus(0x80090006);
constexpr SECURITY_STATUS NTE_BAD_FLAGS = CngStatus(0x80090009);
constexpr SECURITY_STATUS NTE_BAD_KEY_STATE = CngStatus(0x8009000B);
constexpr SECURITY_STATUS NTE_NO_MEMORY = CngStatus(0x8009000E);
constexpr SECURITY_STATUS NTE_EXISTS = CngStatus(0x8009000F);
constexpr SECURITY_STATUS NTE_PERM = CngStatus(0x80090010);
constexpr SECURITY_STATUS NTE_NOT_FOUND = CngStatus(0x80090011);
constexpr SECURITY_STATUS NTE_BAD_PROVIDER = CngStatus(0x80090013);
constexpr SECURITY_STATUS NTE_BAD_KEYSET = CngStatus(0x80090016);
constexpr SECURITY_STATUS NTE_PROVIDER_DLL_FAIL = CngStatus(0x8009001D);
constexpr SECURITY_STATUS NTE_PROV_DLL_NOT_FOUND = CngStatus(0x8009001E);
constexpr SECURITY_STATUS NTE_FAIL = CngStatus(0x80090020);
constexpr SECURITY_STATUS NTE_INVALID_HANDLE = CngStatus(0x80090026);
constexpr SECURITY_STATUS NTE_INVALID_PARAMETER = CngStatus(0x80090027);
// Goes with the two-call pattern of CNG: the caller asks for the size with a null output, reads it
// from pcbResult, then calls again with a buffer of that many bytes.
constexpr SECURITY_STATUS NTE_BUFFER_TOO_SMALL = CngStatus(0x80090028);
constexpr SECURITY_STATUS NTE_NOT_SUPPORTED = CngStatus(0x80090029);
// The answer when an operation would need to show a user interface but the caller passed
// NCRYPT_SILENT_FLAG.
constexpr SECURITY_STATUS NTE_SILENT_CONTEXT = CngStatus(0x80090022);
// Ends an enumeration normally: a loop over EnumKeys stops on this status and treats other
// failures as real errors.
constexpr SECURITY_STATUS NTE_NO_MORE_ITEMS = CngStatus(0x8009002A);
constexpr SECURITY_STATUS NTE_INTERNAL_ERROR = CngStatus(0x8009002D);
// From here on the codes are plain Win32 error numbers and positive, so a failure test that looks
// for negative values misses them; only a comparison with ERROR_SUCCESS catches both kinds.
constexpr SECURITY_STATUS ERROR_FUNCTION_FAILED = 1627;
constexpr SECURITY_STATUS ERROR_BAD_ARGUMENTS = 160;
constexpr SECURITY_STATUS ERROR_LOGON_FAILURE = 1326;
constexpr SECURITY_STATUS ERROR_ACCOUNT_DISABLED = 1331;

// NTSTATUS codes form a separate number space, yet both status types are the same LONG. The
// compiler therefore accepts one in place of the other; GetKeyStorageInterface returns this kind,
// the functions in its table the SECURITY_STATUS kind.
constexpr NTSTATUS STATUS_INVALID_HANDLE = CngStatus(0xC0000008);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = CngStatus(0xC000000D);
constexpr NTSTATUS STATUS_NO_MEMORY = CngStatus(0xC0000017);
constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = CngStatus(0xC0000023);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = CngStatus(0xC000009A);
constexpr NTSTATUS STATUS_NOT_SUPPORTED = CngStatus(0xC00000BB);
constexpr NTSTATUS STATUS_INTERNAL_ERROR = CngStatus(0xC00000E5);
constexpr NTSTATUS STATUS_INVALID_SIGNATURE = CngStatus(0xC000A000);

// DllMain reasons.
constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// Flags.
constexpr DWORD NCRYPT_NO_PADDING_FLAG = 0x00000001;
// The padding flags tell a provider how to read the untyped pPaddingInfo pointer. With this one, a
// signing call passes a BCRYPT_PKCS1_PADDING_INFO, so the flag and the structure must be chosen
// together.
constexpr DWORD NCRYPT_PAD_PKCS1_FLAG = 0x00000002;
constexpr DWORD NCRYPT_PAD_OAEP_FLAG = 0x00000004;
constexpr DWORD NCRYPT_PAD_PSS_FLAG = 0x00000008;
constexpr DWORD NCRYPT_MACHINE_KEY_FLAG = 0x00000020;
constexpr DWORD NCRYPT_SILENT_FLAG = 0x00000040;
// Lets a new key replace a persisted one of the same name; without it the name clash is reported
// as NTE_EXISTS.
constexpr DWORD NCRYPT_OVERWRITE_KEY_FLAG = 0x00000080;
// Has the same value as NCRYPT_PAD_PSS_FLAG. Which one 0x00000008 means depends on the function
// that receives it: validation concerns importing or finalizing a key, padding concerns signing
// and verifying.
constexpr DWORD NCRYPT_NO_KEY_VALIDATION = 0x00000008;
constexpr DWORD NCRYPT_WRITE_KEY_TO_LEGACY_STORE_FLAG = 0x00000200;
// Used on import to leave the key open for further property changes; the key then needs its own
// FinalizeKey call before use.
constexpr DWORD NCRYPT_DO_NOT_FINALIZE_FLAG = 0x00000400;
constexpr DWORD NCRYPT_PERSIST_ONLY_FLAG = 0x40000000;
// Asks for a property to be stored with the persisted key and not just set on the open handle. The
// value fills the top bit, so flag words have to stay unsigned.
constexpr DWORD NCRYPT_PERSIST_FLAG = 0x80000000;

// Legacy algorithm identifiers of a key.
constexpr DWORD CALG_RSA_KEYX = 0xA400;
// Differs from CALG_RSA_KEYX in the upper bits, which carry the algorithm class; the RSA part,
// 0x0400, is common to both.
constexpr DWORD CALG_RSA_SIGN = 0x2400;

// The two legacy key specs are numbers, not flags. They are passed as dwLegacyKeySpec, where 0
// stands for a key that has no legacy role.
constexpr DWORD AT_KEYEXCHANGE = 1;
constexpr DWORD AT_SIGNATURE = 2;

// Implementation types ("Impl Type").
constexpr DWORD NCRYPT_IMPL_HARDWARE_FLAG = 0x00000001;
// Implementation types combine as bits: a removable hardware token reports 0x00000001 | 0x00000008
// = 0x00000009.
constexpr DWORD NCRYPT_IMPL_SOFTWARE_FLAG = 0x00000002;
constexpr DWORD NCRYPT_IMPL_REMOVABLE_FLAG = 0x00000008;
constexpr DWORD NCRYPT_IMPL_HARDWARE_RNG_FLAG = 0x00000010;

// Export and usage policies.
constexpr DWORD NCRYPT_ALLOW_EXPORT_FLAG = 0x00000001;
// Permits the private key to leave in the clear, while NCRYPT_ALLOW_EXPORT_FLAG alone covers
// export in wrapped form.
constexpr DWORD NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG = 0x00000002;
// The usage bits reuse the values of the export bits, so a number has meaning only together with
// its property. Under "Key Usage", 3 allows decryption and signing; under "Export Policy", the
// same 3 allows both forms of export.
constexpr DWORD NCRYPT_ALLOW_DECRYPT_FLAG = 0x00000001;
constexpr DWORD NCRYPT_ALLOW_SIGNING_FLAG = 0x00000002;

// Algorithm operations and interfaces.
constexpr DWORD NCRYPT_CIPHER_OPERATION = 0x00000001;
// Operations are bits that can be joined in dwAlgOperations or in an enumeration filter: RSA for
// encryption and signatures gives 0x00000004 | 0x00000010 = 0x00000014.
constexpr DWORD NCRYPT_HASH_OPERATION = 0x00000002;
constexpr DWORD NCRYPT_ASYMMETRIC_ENCRYPTION_OPERATION = 0x00000004;
constexpr DWORD NCRYPT_SECRET_AGREEMENT_OPERATION = 0x00000008;
constexpr DWORD NCRYPT_SIGNATURE_OPERATION = 0x00000010;
constexpr DWORD NCRYPT_RNG_OPERATION = 0x00000020;
// An interface number, not a bit: it identifies one class, as in dwClass, and must not be joined
// with the operation bits above.
constexpr DWORD NCRYPT_ASYMMETRIC_ENCRYPTION_INTERFACE = 3;

// Counted in characters: 64 of them take 128 bytes as WCHAR, before the terminating zero.
constexpr DWORD NCRYPT_MAX_PROPERTY_NAME = 64;

// Algorithm identifiers.
constexpr WCHAR NCRYPT_RSA_ALGORITHM[] = u"RSA";
// The identifiers are arrays with internal linkage, so each translation unit has its own copy.
// Compare their text, not their addresses. sizeof counts bytes with the terminating zero, which
// makes 18 for "RSA_SIGN".
constexpr WCHAR NCRYPT_RSA_SIGN_ALGORITHM[] = u"RSA_SIGN";
// The hash names serve as pszAlgId in the PKCS #1 padding structure, where they choose the digest
// identifier that is put in front of the hash.
constexpr WCHAR NCRYPT_MD5_ALGORITHM[] = u"MD5";
constexpr WCHAR NCRYPT_SHA1_ALGORITHM[] = u"SHA1";
constexpr WCHAR NCRYPT_SHA256_ALGORITHM[] = u"SHA256";
constexpr WCHAR NCRYPT_SHA384_ALGORITHM[] = u"SHA384";
constexpr WCHAR NCRYPT_SHA512_ALGORITHM[] = u"SHA512";

// Provider and key property names.
constexpr WCHAR NCRYPT_IMPL_TYPE_PROPERTY[] = u"Impl Type";
constexpr WCHAR NCRYPT_MAX_NAME_LENGTH_PROPERTY[] = u"Max Name Length";
constexpr WCHAR NCRYPT_NAME_PROPERTY[] = u"Name";
constexpr WCHAR NCRYPT_VERSION_PROPERTY[] = u"Version";
constexpr WCHAR NCRYPT_USE_CONTEXT_PROPERTY[] = u"Use Context";
constexpr WCHAR NCRYPT_SECURITY_DESCR_SUPPORT_PROPERTY[] = u"Security Descr Support";
constexpr WCHAR NCRYPT_SECURITY_DESCR_PROPERTY[] = u"Security Descr";
constexpr WCHAR NCRYPT_ALGORITHM_PROPERTY[] = u"Algorithm Name";
constexpr WCHAR NCRYPT_ALGORITHM_GROUP_PROPERTY[] = u"Algorithm Group";
constexpr WCHAR NCRYPT_BLOCK_LENGTH_PROPERTY[] = u"Block Length";
constexpr WCHAR NCRYPT_EXPORT_POLICY_PROPERTY[] = u"Export Policy";
constexpr WCHAR NCRYPT_KEY_USAGE_PROPERTY[] = u"Key Usage";
constexpr WCHAR NCRYPT_KEY_TYPE_PROPERTY[] = u"Key Type";
// The key size in bits, not bytes. For a new key it has to be set before FinalizeKey, which
// generates the key at that size.
constexpr WCHAR NCRYPT_LENGTH_PROPERTY[] = u"Length";
// Read as an NCRYPT_SUPPORTED_LENGTHS structure, unlike "Length", which is a single DWORD.
constexpr WCHAR NCRYPT_LENGTHS_PROPERTY[] = u"Lengths";
constexpr WCHAR NCRYPT_UNIQUE_NAME_PROPERTY[] = u"Unique Name";
constexpr WCHAR NCRYPT_UI_POLICY_PROPERTY[] = u"UI Policy";
// The value is a window handle, so its size is that of a pointer: 8 bytes in a 64-bit process.
constexpr WCHAR NCRYPT_WINDOW_HANDLE_PROPERTY[] = u"HWND Handle";
// The value is the encoded X.509 certificate that belongs to the key, as raw bytes and not as
// text.
constexpr WCHAR NCRYPT_CERTIFICATE_PROPERTY[] = u"SmartCardKeyCertificate";

// Blob types and magics.
constexpr WCHAR BCRYPT_RSAPUBLIC_BLOB[] = u"RSAPUBLICBLOB";
constexpr WCHAR BCRYPT_RSAPRIVATE_BLOB[] = u"RSAPRIVATEBLOB";
// Extends the private blob, which carries the public exponent, modulus and two primes, with the
// CRT values and the private exponent.
constexpr WCHAR BCRYPT_RSAFULLPRIVATE_BLOB[] = u"RSAFULLPRIVATEBLOB";
constexpr ULONG BCRYPT_RSAPUBLIC_MAGIC = 0x31415352;   // "RSA1"
// Read as little-endian bytes, 0x32415352 is 52 53 41 32, the text "RSA2". The magic lets a reader
// check that the content agrees with the blob type named by the caller.
constexpr ULONG BCRYPT_RSAPRIVATE_MAGIC = 0x32415352;  // "RSA2"

struct BCRYPT_INTERFACE_VERSION {
  USHORT MajorVersion;
  USHORT MinorVersion;
};
// The value for the Version member of a provider's function table; it tells the caller which table
// layout it has received.
constexpr BCRYPT_INTERFACE_VERSION NCRYPT_KEY_STORAGE_INTERFACE_VERSION = {1, 0};

// Buffer types of an NCryptBufferDesc parameter list.
constexpr ULONG NCRYPTBUFFER_PKCS_KEY_NAME = 45;

// One typed parameter: BufferType decides how pvBuffer is read, and cbBuffer is a size in bytes
// even when the content is wide text.
struct NCryptBuffer {
  ULONG cbBuffer;
  ULONG BufferType;
  PVOID pvBuffer;
};

// A list of cBuffers parameters starting at pBuffers. ImportKey can receive the name of the new
// key this way, in an entry of type NCRYPTBUFFER_PKCS_KEY_NAME.
struct NCryptBufferDesc {
  ULONG ulVersion;
  ULONG cBuffers;
  NCryptBuffer *pBuffers;
};

// Element of the array that EnumAlgorithms hands out, with the count in *pdwAlgCount. The provider
// allocates the array and the caller gives it back through FreeBuffer.
struct NCryptAlgorithmName {
  LPWSTR pszName;
  DWORD dwClass;
  DWORD dwAlgOperations;
  DWORD dwFlags;
};

// EnumKeys delivers one of these per call. Its text pointers must not be used after the structure
// has gone back through FreeBuffer.
struct NCryptKeyName {
  LPWSTR pszName;
  LPWSTR pszAlgid;
  DWORD dwLegacyKeySpec;
  DWORD dwFlags;
};

// Describes a range of key sizes in bits. A minimum of 1024, a maximum of 4096 and an increment of
// 1024 stand for 1024, 2048, 3072 and 4096.
struct NCRYPT_SUPPORTED_LENGTHS {
  DWORD dwMinLength;
  DWORD dwMaxLength;
  DWORD dwIncrement;
  DWORD dwDefaultLength;
};

// Header of an RSA blob, 24 bytes long. The numbers follow it directly, most significant byte
// first: public exponent, modulus, then the primes if present. A 2048-bit public key with a 3-byte
// exponent thus takes 24 + 3 + 256 = 283 bytes.
struct BCRYPT_RSAKEY_BLOB {
  ULONG Magic;
  ULONG BitLength;
  ULONG cbPublicExp;
  ULONG cbModulus;
  // Both prime sizes are 0 in a public blob, where nothing follows the modulus.
  ULONG cbPrime1;
  ULONG cbPrime2;
};

struct BCRYPT_PKCS1_PADDING_INFO {
  // Names the hash that was signed. Null is a valid choice: the hash is then padded without a
  // digest identifier.
  LPCWSTR pszAlgId;
};

// The 26 functions of the table, in the table's order.
extern "C" {
using NCryptOpenProviderFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE *phProvider,
                                                 LPCWSTR pszProviderName, DWORD dwFlags);
using NCryptOpenKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE *phKey,
                                            LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                                            DWORD dwFlags);
using NCryptCreatePersistedKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                       NCRYPT_KEY_HANDLE *phKey, LPCWSTR pszAlgId,
                                                       LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                                                       DWORD dwFlags);
using NCryptGetProviderPropertyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                        LPCWSTR pszProperty, PBYTE pbOutput,
                                                        DWORD cbOutput, DWORD *pcbResult,
                                                        DWORD dwFlags);
using NCryptGetKeyPropertyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                   NCRYPT_KEY_HANDLE hKey, LPCWSTR pszProperty,
                                                   PBYTE pbOutput, DWORD cbOutput,
                                                   DWORD *pcbResult, DWORD dwFlags);
using NCryptSetProviderPropertyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                        LPCWSTR pszProperty, PBYTE pbInput,
                                                        DWORD cbInput, DWORD dwFlags);
using NCryptSetKeyPropertyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                   NCRYPT_KEY_HANDLE hKey, LPCWSTR pszProperty,
                                                   PBYTE pbInput, DWORD cbInput, DWORD dwFlags);
using NCryptFinalizeKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                NCRYPT_KEY_HANDLE hKey, DWORD dwFlags);
using NCryptDeleteKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                              NCRYPT_KEY_HANDLE hKey, DWORD dwFlags);
using NCryptFreeProviderFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider);
using NCryptFreeKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey);
using NCryptFreeBufferFn = SECURITY_STATUS (*)(PVOID pvInput);
using NCryptEncryptFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                            PBYTE pbInput, DWORD cbInput, void *pPaddingInfo,
                                            PBYTE pbOutput, DWORD cbOutput, DWORD *pcbResult,
                                            DWORD dwFlags);
using NCryptDecryptFn = NCryptEncryptFn;
using NCryptIsAlgSupportedFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                   LPCWSTR pszAlgId, DWORD dwFlags);
using NCryptEnumAlgorithmsFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider, DWORD dwAlgClass,
                                                   DWORD *pdwAlgCount,
                                                   NCryptAlgorithmName **ppAlgList,
                                                   DWORD dwFlags);
using NCryptEnumKeysFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider, LPCWSTR pszScope,
                                             NCryptKeyName **ppKeyName, PVOID *ppEnumState,
                                             DWORD dwFlags);
using NCryptImportKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                              NCRYPT_KEY_HANDLE hImportKey, LPCWSTR pszBlobType,
                                              NCryptBufferDesc *pParameterList,
                                              NCRYPT_KEY_HANDLE *phKey, PBYTE pbData,
                                              DWORD cbData, DWORD dwFlags);
using NCryptExportKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                              NCRYPT_KEY_HANDLE hKey, NCRYPT_KEY_HANDLE hExportKey,
                                              LPCWSTR pszBlobType,
                                              NCryptBufferDesc *pParameterList, PBYTE pbOutput,
                                              DWORD cbOutput, DWORD *pcbResult, DWORD dwFlags);
using NCryptSignHashFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                             void *pPaddingInfo, PBYTE pbHashValue,
                                             DWORD cbHashValue, PBYTE pbSignature,
                                             DWORD cbSignature, DWORD *pcbResult, DWORD dwFlags);
using NCryptVerifySignatureFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                    NCRYPT_KEY_HANDLE hKey, void *pPaddingInfo,
                                                    PBYTE pbHashValue, DWORD cbHashValue,
                                                    PBYTE pbSignature, DWORD cbSignature,
                                                    DWORD dwFlags);
using NCryptPromptUserFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                               NCRYPT_KEY_HANDLE hKey, LPCWSTR pszOperation,
                                               DWORD dwFlags);
using NCryptNotifyChangeKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider, HANDLE *phEvent,
                                                    DWORD dwFlags);
using NCryptSecretAgreementFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                                    NCRYPT_KEY_HANDLE hPrivKey,
                                                    NCRYPT_KEY_HANDLE hPubKey,
                                                    NCRYPT_SECRET_HANDLE *phAgreedSecret,
                                                    DWORD dwFlags);
using NCryptDeriveKeyFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                              NCRYPT_SECRET_HANDLE hSharedSecret,
                                              LPCWSTR pwszKDF, NCryptBufferDesc *pParameterList,
                                              PBYTE pbDerivedKey, DWORD cbDerivedKey,
                                              DWORD *pcbResult, ULONG dwFlags);
using NCryptFreeSecretFn = SECURITY_STATUS (*)(NCRYPT_PROV_HANDLE hProvider,
                                               NCRYPT_SECRET_HANDLE hSharedSecret);
}

// A binary contract: callers reach each function by its offset, so members must not be reordered,
// inserted or removed. With 8-byte pointers, the 4-byte Version is padded to 8 and the 26 pointers
// bring the size to 8 + 208 = 216 bytes.
struct NCRYPT_KEY_STORAGE_FUNCTION_TABLE {
  BCRYPT_INTERFACE_VERSION Version;
  NCryptOpenProviderFn OpenProvider;
  // Provider and key handles are the same integer type, so the compiler does not notice when
  // hProvider and hKey are swapped in a call.
  NCryptOpenKeyFn OpenKey;
  // Starts a key that is not usable until FinalizeKey completes it; properties such as the length
  // are set in between. A null key name asks for an ephemeral key, which is not stored.
  NCryptCreatePersistedKeyFn CreatePersistedKey;
  NCryptGetProviderPropertyFn GetProviderProperty;
  NCryptGetKeyPropertyFn GetKeyProperty;
  NCryptSetProviderPropertyFn SetProviderProperty;
  NCryptSetKeyPropertyFn SetKeyProperty;
  NCryptFinalizeKeyFn FinalizeKey;
  // Has the same signature as FinalizeKey, so exchanging the two when filling the table would
  // still compile. A successful delete also ends the key handle, and FreeKey must not follow.
  NCryptDeleteKeyFn DeleteKey;
  NCryptFreeProviderFn FreeProvider;
  NCryptFreeKeyFn FreeKey;
  // Receives just the pointer, without a provider handle, so a provider has to tell what kind of
  // buffer it is from the pointer alone.
  NCryptFreeBufferFn FreeBuffer;
  NCryptEncryptFn Encrypt;
  // Shares its type with Encrypt; only the position in the table keeps the two apart.
  NCryptDecryptFn Decrypt;
  NCryptIsAlgSupportedFn IsAlgSupported;
  NCryptEnumAlgorithmsFn EnumAlgorithms;
  // The caller starts with a null *ppEnumState and passes it back unchanged on each call. The
  // state is memory of the provider too, and is released through FreeBuffer when the loop ends.
  NCryptEnumKeysFn EnumKeys;
  NCryptImportKeyFn ImportKey;
  NCryptExportKeyFn ExportKey;
  NCryptSignHashFn SignHash;
  // Needs the same padding flag and hash name that were used for signing. A signature that does
  // not match is reported as NTE_BAD_SIGNATURE, so callers can tell it from a failed call.
  NCryptVerifySignatureFn VerifySignature;
  NCryptPromptUserFn PromptUser;
  NCryptNotifyChangeKeyFn NotifyChangeKey;
  // First step of a chain: the secret handle made here goes to DeriveKey, which turns it into key
  // bytes, and finally to FreeSecret. It is not a key handle, although the integer type is the
  // same.
  NCryptSecretAgreementFn SecretAgreement;
  NCryptDeriveKeyFn DeriveKey;
  NCryptFreeSecretFn FreeSecret;
};

// What a provider library exports besides its table's functions.
extern "C" {
using DllMainFn = BOOL (*)(HMODULE hinstDLL, DWORD fdwReason, void *lpvReserved);
using GetKeyStorageInterfaceFn = NTSTATUS (*)(LPCWSTR pszProviderName,
                                              NCRYPT_KEY_STORAGE_FUNCTION_TABLE **ppFunctionTable,
                                              DWORD dwFlags);
}
