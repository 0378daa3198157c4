// Reading and writing the properties of a key handle.
#include "entry_points.h"

#include "export_frame.h"
#include "key_lifecycle.h"
#include "process_objects.h"
#include "provider_record.h"
#include "wide_bounds.h"

#include "token_objects/certificate.h"

#include "platform/wide_text.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace velstor {

namespace {

// An exclusive limit in bytes: SetName refuses 128 and more, so the longest name it takes is 126
// bytes, which is 63 characters without a terminator.
constexpr DWORD kMaxNameBytes = 64 * sizeof(WCHAR);  // VELDAKSP_MAX_NAME_LEN characters
// GetWork answers no length below this: 7 bits give NTE_BAD_KEY, 8 bits are the smallest count it
// reports.
constexpr DWORD kMinimumKeyBits = 8;
// In the structure's order: minimum, maximum, increment and default. It offers 512 to 4096 bits in
// steps of 512, with 2048 as the default.
constexpr NCRYPT_SUPPORTED_LENGTHS kSupportedLengths = {512, 4096, 512, 2048};

// A readable property's bytes and its log line.
struct KeyPropertyValue {
  std::vector<BYTE> bytes;
  const char *logLine;
};

std::vector<BYTE> DwordBytes(DWORD value) {
  std::vector<BYTE> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// The terminator is counted in: "RSA" gives (3 + 1) * 2 = 8 bytes. The text must be non-null and
// terminated, since its length is found by scanning.
std::vector<BYTE> TextBytes(const WCHAR *text) {
  const std::size_t length = (platform::WideLength(text) + 1) * sizeof(WCHAR);
  const auto *begin = reinterpret_cast<const BYTE *>(text);
  return std::vector<BYTE>(begin, begin + length);
}

// The value of `name` for `key`; nothing for a property that is not offered.
std::optional<KeyPropertyValue> KeyProperty(std::u16string_view name, const VELDAKSP_KEY &key) {
  if (name == NCRYPT_ALGORITHM_PROPERTY)
    return KeyPropertyValue{TextBytes(NCRYPT_RSA_ALGORITHM), "dwProperty = VELDAKSP_ALGORITHM_PROPERTY"};
  if (name == NCRYPT_ALGORITHM_GROUP_PROPERTY)
    return KeyPropertyValue{TextBytes(NCRYPT_RSA_ALGORITHM),
                            "dwProperty = VELDAKSP_ALGORITHM_GROUP_PROPERTY"};
  // 2048 bits give 256 + 0 = 256 bytes, and 2049 bits give 256 + 1 = 257.
  if (name == NCRYPT_BLOCK_LENGTH_PROPERTY)
    // Rounded up without wrapping at the top of the DWORD range.
    return KeyPropertyValue{DwordBytes(key.dwKeyBitLength / 8 + (key.dwKeyBitLength % 8 != 0)),
                            "dwProperty = VELDAKSP_BLOCK_LENGTH_PROPERTY"};
  if (name == NCRYPT_EXPORT_POLICY_PROPERTY)
    return KeyPropertyValue{DwordBytes(key.dwExportPolicy),
                            "dwProperty = VELDAKSP_EXPORT_POLICY_PROPERTY"};
  if (name == NCRYPT_KEY_USAGE_PROPERTY)
    return KeyPropertyValue{DwordBytes(key.dwKeyUsage), "dwProperty = VELDAKSP_KEY_USAGE_PROPERTY"};
  // Zero means that the key is not a machine key, in line with ImportWork, which refuses
  // NCRYPT_MACHINE_KEY_FLAG.
  if (name == NCRYPT_KEY_TYPE_PROPERTY)
    return KeyPropertyValue{DwordBytes(0), "dwProperty = VELDAKSP_KEY_TYPE_PROPERTY"};
  if (name == NCRYPT_LENGTH_PROPERTY)
    return KeyPropertyValue{DwordBytes(key.dwKeyBitLength), "dwProperty = VELDAKSP_LENGTH_PROPERTY"};
  if (name == NCRYPT_LENGTHS_PROPERTY) {
    std::vector<BYTE> bytes(sizeof kSupportedLengths);
    std::memcpy(bytes.data(), &kSupportedLengths, sizeof kSupportedLengths);
    return KeyPropertyValue{bytes, "dwProperty = VELDAKSP_LENGTHS_PROPERTY"};
  }
  // Both names answer with pszKeyName and differ only in the log line. A nameless key has no text
  // to give, so it falls through to nullopt and the caller sees NTE_NOT_SUPPORTED.
  const bool unique = name == NCRYPT_UNIQUE_NAME_PROPERTY;
  if ((name == NCRYPT_NAME_PROPERTY || unique) && key.pszKeyName)
    return KeyPropertyValue{TextBytes(key.pszKeyName),
                            unique ? "dwProperty = VELDAKSP_UNIQUE_NAME_PROPERTY"
                                   : "dwProperty = VELDAKSP_NAME_PROPERTY"};
  return std::nullopt;
}

// Answers a property in two steps that a caller can split: a null pbOutput gets only the size, a
// second call with a buffer gets the bytes. Both handles stay held until return, so the record
// that KeyProperty reads cannot be freed meanwhile.
SECURITY_STATUS GetWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                        LPCWSTR pszProperty, PBYTE pbOutput, DWORD cbOutput, DWORD *pcbResult,
                        DWORD dwFlags) {
  // Cleared before any check, so a failed call leaves 0 unless it got as far as a known size. The
  // guard is needed because a null pcbResult is refused only further down.
  if (pcbResult) *pcbResult = 0;
  const ProviderCall provider(hProvider);
  if (!provider)
    return frame.Fail(NTE_INVALID_HANDLE,
                      "NTE_INVALID_HANDLE: Invalid provider handle, pProvider is NULL");
  const KeyLease key = CheckedKey(provider.get(), hKey);
  if (!key)
    return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: Invalid key handle, pKey is NULL");
  if (!pszProperty)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszProperty is NULL");
  // Runs before the string_view is made, whose constructor scans for the terminator with no bound
  // of its own.
  if (PropertyNameTooLong(pszProperty))
    return frame.Fail(NTE_INVALID_PARAMETER,
                      "NTE_INVALID_PARAMETER: Length of pszProperty is longer than "
                      "NCRYPT_MAX_PROPERTY_NAME");
  if (!pcbResult)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pcbResult is NULL");
  if (dwFlags & NCRYPT_PERSIST_ONLY_FLAG) return NTE_NOT_SUPPORTED;

  // A token key may carry a bit count no RSA key has; its lengths are not answered.
  const std::u16string_view name(pszProperty);
  if ((name == NCRYPT_LENGTH_PROPERTY || name == NCRYPT_BLOCK_LENGTH_PROPERTY) &&
      key->dwKeyBitLength < kMinimumKeyBits)
    return frame.Fail(NTE_BAD_KEY, "NTE_BAD_KEY: The key's bit length is invalid");
  const std::optional<KeyPropertyValue> value = KeyProperty(name, *key);
  if (!value) return NTE_NOT_SUPPORTED;
  // The size is reported before the buffer is looked at, so NTE_BUFFER_TOO_SMALL also tells the
  // caller how much to allocate: an 8-byte algorithm name with cbOutput 4 returns that status and
  // 8 in pcbResult.
  const DWORD size = static_cast<DWORD>(value->bytes.size());
  *pcbResult = size;
  if (!pbOutput) return ERROR_SUCCESS;
  if (cbOutput < size) return NTE_BUFFER_TOO_SMALL;
  std::memcpy(pbOutput, value->bytes.data(), size);
  frame.Line(value->logLine);
  return ERROR_SUCCESS;
}

// Stores a certificate on the token for a finished key. The Certificate object gets the library,
// session and key handles first, because Exists and Create are not given them as arguments.
SECURITY_STATUS SetCertificate(ExportFrame &frame, const VELDAKSP_PROVIDER &provider,
                               const VELDAKSP_KEY &key, const BYTE *der, DWORD length) {
  frame.Line("dwProperty = NCRYPT_CERTIFICATE_PROPERTY");
  if (!key.fFinished)
    return frame.Fail(NTE_BAD_KEY_STATE, "Key referenced by hKey is not yet finalized.");
  // A zero handle means that the record knows no such object. One of the two is enough to go on,
  // and only handles that are present are passed to the certificate.
  if (key.hPublicKeyObject == 0 && key.hPrivateKeyObject == 0)
    return frame.Fail(NTE_BAD_KEY_STATE, "Key referenced by hKey does not contain any key handle");
  Certificate certificate;
  frame.Line("Setting crypto interface pointer");
  certificate.SetCryptoki(theCryptokiLibrary.get());
  frame.Line("Setting session handle");
  certificate.SetSession(provider.hSession);
  if (key.hPublicKeyObject) {
    frame.Line("Setting public key handle");
    certificate.SetPublicKeyHandle(key.hPublicKeyObject);
  }
  if (key.hPrivateKeyObject) {
    frame.Line("Setting private key handle");
    certificate.SetPrivateKeyHandle(key.hPrivateKeyObject);
  }
  frame.Line("Checking if certificate already exists");
  // NTE_NOT_FOUND is the one answer that leads on to Create. An existing certificate is not
  // overwritten, and any other status ends the call before anything is created.
  const SECURITY_STATUS exists = certificate.Exists();
  if (exists == NTE_EXISTS)
    return frame.Fail(NTE_EXISTS, "NTE_EXISTS: A certificate already exists for the selected key pair");
  if (exists != NTE_NOT_FOUND)
    return frame.Fail(exists,
                      "NTE_INTERNAL_ERROR: An internal error occured. Check PKCS logs for more "
                      "information");
  frame.Line("No certificate has been found for this key");
  frame.Line("Setting certificate");
  return certificate.Create(der, length);
}

// Replaces the name in the record; no token object is touched. The input needs no terminator and
// may be empty, which gives an empty name, not a null one.
SECURITY_STATUS SetName(ExportFrame &frame, VELDAKSP_KEY &key, const BYTE *input, DWORD length) {
  frame.Line("dwProperty = NCRYPT_NAME_PROPERTY");
  if (length >= kMaxNameBytes)
    return frame.Fail(NTE_BAD_DATA, "cbInput >= (VELDAKSP_MAX_NAME_LEN*sizeof(WCHAR))");
  if (length % 2) return frame.Fail(NTE_BAD_DATA, "(cbInput % 2)");
  const std::size_t chars = length / sizeof(WCHAR);
  // The extra zeroed character becomes the terminator.
  auto *name = static_cast<WCHAR *>(std::calloc(chars + 1, sizeof(WCHAR)));
  if (!name) return NTE_NO_MEMORY;
  std::memcpy(name, input, length);
  // The old name is freed only once the new one exists, so running out of memory leaves the record
  // as it was.
  std::free(key.pszKeyName);
  key.pszKeyName = name;
  // Counted in characters up to the first null, not taken from the input length: six bytes holding
  // 'a', 'b' and a null give 2.
  key.cbKeyName = static_cast<DWORD>(platform::WideLength(name));
  theExportLog->LogWideString("pKey->pszKeyName = ", key.pszKeyName);
  theExportLog->LogValue("pKey->cbKeyName = ", key.cbKeyName);
  return ERROR_SUCCESS;
}

// Shared setter for usage and length, chosen by isLength. Both may change only until the key is
// finished, and the usage is stored without a check of its bits.
SECURITY_STATUS SetNumber(ExportFrame &frame, const char *logLine, VELDAKSP_KEY &key,
                          const BYTE *input, DWORD length, bool isLength) {
  frame.Line(logLine);
  if (length != sizeof(DWORD)) return frame.Fail(NTE_BAD_DATA, "cbInput != sizeof(DWORD)");
  if (key.fFinished) return frame.Fail(NTE_BAD_KEY_STATE, "pKey->fFinished == TRUE");
  DWORD value = 0;
  std::memcpy(&value, input, sizeof value);
  if (!isLength) {
    key.dwKeyUsage = value;
    return ERROR_SUCCESS;
  }
  if (!IsValidKeyLength(value))
    return frame.Fail(NTE_NOT_SUPPORTED, "specified length is invalid");
  // Imported parts were allocated for their own length, which sizes every later use of them.
  if (key.pbModulus && value != key.dwKeyBitLength)
    return frame.Fail(NTE_BAD_KEY_STATE, "The length of an imported key is that of its key material");
  // An imported 2048-bit modulus has 256 bytes; accepting 4096 for it would make DeleteKeyObject
  // wipe 512 bytes and run past the allocation.
  key.dwKeyBitLength = value;
  return ERROR_SUCCESS;
}

// Checks run from the handles to the name, input and flags, then the name picks a setter. A name
// that matches none ends in NTE_NOT_SUPPORTED at the bottom.
SECURITY_STATUS SetWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                        LPCWSTR pszProperty, PBYTE pbInput, DWORD cbInput, DWORD dwFlags) {
  const ProviderCall provider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pProvider is NULL");
  const KeyLease key = CheckedKey(provider.get(), hKey);
  if (!key) return frame.Fail(NTE_INVALID_HANDLE, "NTE_INVALID_HANDLE: pKey is NULL");
  if (!pszProperty)
    return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pszProperty is NULL");
  if (PropertyNameTooLong(pszProperty))
    return frame.Fail(NTE_INVALID_PARAMETER,
                      "NTE_INVALID_PARAMETER: pszProperty is exceeds NCRYPT_MAX_PROPERTY_NAME");
  if (!pbInput) return frame.Fail(NTE_INVALID_PARAMETER, "NTE_INVALID_PARAMETER: pbInput is NULL");
  const std::u16string_view name(pszProperty);
  // Answered before the flag check, so this property gives NTE_NOT_SUPPORTED whatever dwFlags
  // holds.
  if (name == NCRYPT_SECURITY_DESCR_PROPERTY) return NTE_NOT_SUPPORTED;
  if ((dwFlags & ~(NCRYPT_PERSIST_FLAG | NCRYPT_PERSIST_ONLY_FLAG)) != 0)
    return frame.Fail(NTE_BAD_FLAGS, "NTE_BAD_FLAGS: dwFlags contains an invalid flag");

  if (name == NCRYPT_KEY_USAGE_PROPERTY)
    return SetNumber(frame, "dwProperty = NCRYPT_KEY_USAGE_PROPERTY", *key, pbInput, cbInput, false);
  if (name == NCRYPT_LENGTH_PROPERTY)
    return SetNumber(frame, "dwProperty = NCRYPT_LENGTH_PROPERTY", *key, pbInput, cbInput, true);
  if (name == NCRYPT_NAME_PROPERTY) return SetName(frame, *key, pbInput, cbInput);
  if (name == NCRYPT_CERTIFICATE_PROPERTY)
    return SetCertificate(frame, *provider, *key, pbInput, cbInput);
  // Reports success without reading the input, so a caller that sets a policy is not stopped by
  // it.
  if (name == NCRYPT_UI_POLICY_PROPERTY) {
    frame.Line("NCRYPT_UI_POLICY is not supported and will be ignored");
    return ERROR_SUCCESS;
  }
  // The record is unchanged, so GetKeyProperty goes on returning the earlier dwExportPolicy.
  if (name == NCRYPT_EXPORT_POLICY_PROPERTY) {
    frame.Line("NCRYPT_EXPORT_POLICY_PROPERTY is not supported and will be ignored");
    return ERROR_SUCCESS;
  }
  // Goes into the provider record, not the key's, so it holds for the provider's other keys too.
  if (name == NCRYPT_WINDOW_HANDLE_PROPERTY) {
    frame.Line("dwProperty = NCRYPT_WINDOW_HANDLE_PROPERTY");
    // Other fields follow hWnd in the record; a longer input would overwrite them.
    if (cbInput > sizeof provider->hWnd)
      return frame.Fail(NTE_INVALID_PARAMETER,
                        "NTE_INVALID_PARAMETER: cbInput is greater than the size of HWND");
    std::memcpy(&provider->hWnd, pbInput, cbInput);
    frame.Arg("Window handle set: ", provider->hWnd);
    return ERROR_SUCCESS;
  }
  return NTE_NOT_SUPPORTED;
}

}  // namespace

// Logs the raw arguments before any check, so refused calls can be traced too. The holds on
// provider and key last only while GetWork runs.
SECURITY_STATUS GetKeyProperty(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                               LPCWSTR pszProperty, PBYTE pbOutput, DWORD cbOutput,
                               DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPGetKeyProperty");
  frame.Arg("hProvider   : ", hProvider);
  frame.Arg("hKey        : ", hKey);
  frame.WideArg("pszProperty : ", pszProperty);
  frame.Arg("pbOutput    : ", pbOutput);
  frame.Arg("cbOutput    : ", cbOutput);
  frame.Arg("pcbResult   : ", pcbResult);
  frame.Arg("dwFlags     : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return GetWork(frame, hProvider, hKey, pszProperty, pbOutput, cbOutput, pcbResult, dwFlags);
  });
}

SECURITY_STATUS SetKeyProperty(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                               LPCWSTR pszProperty, PBYTE pbInput, DWORD cbInput, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPSetKeyProperty");
  frame.Arg("hProvider   : ", hProvider);
  frame.Arg("hKey        : ", hKey);
  frame.WideArg("pszProperty : ", pszProperty);
  frame.Arg("pbInput     : ", pbInput);
  frame.Arg("cbInput     : ", cbInput);
  frame.Arg("dwFlags     : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return SetWork(frame, hProvider, hKey, pszProperty, pbInput, cbInput, dwFlags);
  });
}

}  // namespace velstor
