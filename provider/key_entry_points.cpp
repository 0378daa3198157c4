// The key operations not offered yet: their frames and handle checks; they answer
// NTE_NOT_SUPPORTED once the handles have passed.
#include "entry_points.h"

#include "export_frame.h"
#include "process_objects.h"

namespace velstor {

namespace {

// The text describes the null result of CheckedProvider, so it is also logged for a nonzero handle
// that is not live.
const char kProviderIsNull[] = "NTE_INVALID_HANDLE: pProvider is NULL";
const char kKeyIsNull[] = "NTE_INVALID_HANDLE: pKey is NULL";
// One text serves every refused operation; the export name given to each frame tells the log lines
// apart.
const char kNotOffered[] = "NTE_NOT_SUPPORTED: Key operations are not supported";

// The default member initializers supply both texts, so a default-constructed object is ready for
// use in CheckBoth.
struct HandleTexts {
  const char *provider = kProviderIsNull;
  const char *key = kKeyIsNull;
};

// For calls that have no existing key to check. The provider pointer is only tested and then
// dropped, since nothing is done with the record, and both paths end in a failure status.
SECURITY_STATUS CheckProviderOnly(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                                  const char *providerText = kProviderIsNull) {
  if (!CheckedProvider(hProvider)) return frame.Fail(NTE_INVALID_HANDLE, providerText);
  return frame.Fail(NTE_NOT_SUPPORTED, kNotOffered);
}

// Takes the handles in dependency order: the key can only be looked up under a known provider.
// When both are bad, the caller therefore sees the provider's message and not the key's.
SECURITY_STATUS CheckBoth(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey) {
  const HandleTexts texts;
  const VELDAKSP_PROVIDER *provider = CheckedProvider(hProvider);
  if (!provider) return frame.Fail(NTE_INVALID_HANDLE, texts.provider);
  // A live key opened through a different provider fails here too. With a key from provider A
  // passed together with provider B, the answer is NTE_INVALID_HANDLE and not NTE_NOT_SUPPORTED.
  if (!CheckedKey(provider, hKey)) return frame.Fail(NTE_INVALID_HANDLE, texts.key);
  // The refusal also goes through Fail, so it is reported in the same way as a bad handle.
  return frame.Fail(NTE_NOT_SUPPORTED, kNotOffered);
}

}  // namespace

// phKey is logged but neither checked nor written: a null phKey still gets NTE_NOT_SUPPORTED when
// the provider is live, and the caller's variable keeps its old value.
SECURITY_STATUS CreatePersistedKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE *phKey,
                                   LPCWSTR pszAlgId, LPCWSTR pszKeyName, DWORD dwLegacyKeySpec,
                                   DWORD dwFlags) {
  ExportFrame frame("VELDAKSPCreatePersistedKey");
  // Labels are padded so that the colons line up under the longest name. Here that is
  // dwLegacyKeySpec with 15 characters, so hProvider with 9 gets seven spaces before its colon.
  frame.Arg("hProvider       : ", hProvider);
  frame.Arg("phKey           : ", phKey);
  frame.WideArg("pszAlgId        : ", pszAlgId);
  frame.WideArg("pszKeyName      : ", pszKeyName);
  frame.Arg("dwLegacyKeySpec : ", dwLegacyKeySpec);
  frame.Arg("dwFlags         : ", dwFlags);
  // Runs before the handle check and outside the work passed to Complete, so it also happens for
  // calls that are then refused.
  ClearProviderCache();
  return Complete(frame, [&] { return CheckProviderOnly(frame, hProvider); });
}

namespace {

// FinalizeKey and DeleteKey take the same arguments.
SECURITY_STATUS KeyAndFlagsEntry(const char *exportName, NCRYPT_PROV_HANDLE hProvider,
                                 NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  // The frame carries the name of the export that was called, which is why the two callers pass it
  // in instead of sharing one fixed name.
  ExportFrame frame(exportName);
  frame.Arg("hProvider : ", hProvider);
  frame.Arg("hKey      : ", hKey);
  frame.Arg("dwFlags   : ", dwFlags);
  ClearProviderCache();
  // dwFlags is logged above but not validated, so unknown flag bits do not change the answer.
  return Complete(frame, [&] { return CheckBoth(frame, hProvider, hKey); });
}

}  // namespace

SECURITY_STATUS FinalizeKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  return KeyAndFlagsEntry("VELDAKSPFinalizeKey", hProvider, hKey, dwFlags);
}

// Nothing is removed from the token or the handle table, so hKey stays usable after this call and
// still has to be freed.
SECURITY_STATUS DeleteKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, DWORD dwFlags) {
  return KeyAndFlagsEntry("VELDAKSPDeleteKey", hProvider, hKey, dwFlags);
}

// hImportKey is logged but not checked, so a bad value there does not lead to NTE_INVALID_HANDLE.
// The key data is given to the frame as a pointer and a length.
SECURITY_STATUS ImportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hImportKey,
                          LPCWSTR pszBlobType, NCryptBufferDesc *pParameterList,
                          NCRYPT_KEY_HANDLE *phKey, PBYTE pbData, DWORD cbData, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPImportKey");
  frame.Arg("hProvider      : ", hProvider);
  frame.Arg("hImportKey     : ", hImportKey);
  frame.WideArg("pszBlobType    : ", pszBlobType);
  frame.Arg("pParameterList : ", pParameterList);
  frame.Arg("phKey          : ", phKey);
  frame.Arg("pbData         : ", pbData);
  frame.Arg("cbData         : ", cbData);
  frame.Arg("dwFlags        : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] { return CheckProviderOnly(frame, hProvider); });
}

// Only hProvider and hKey are checked. An unknown hExportKey still ends in NTE_NOT_SUPPORTED, and
// pcbResult is not written, so a caller asking for the blob size gets none.
SECURITY_STATUS ExportKey(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                          NCRYPT_KEY_HANDLE hExportKey, LPCWSTR pszBlobType,
                          NCryptBufferDesc *pParameterList, PBYTE pbOutput, DWORD cbOutput,
                          DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPExportKey");
  frame.Arg("hProvider      : ", hProvider);
  frame.Arg("hKey           : ", hKey);
  frame.Arg("hExportKey     : ", hExportKey);
  frame.WideArg("pszBlobType    : ", pszBlobType);
  frame.Arg("pParameterList : ", pParameterList);
  frame.Arg("pbOutput       : ", pbOutput);
  frame.Arg("cbOutput       : ", cbOutput);
  frame.Arg("pcbResult      : ", pcbResult);
  frame.Arg("dwFlags        : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] { return CheckBoth(frame, hProvider, hKey); });
}

namespace {

// Encrypt and Decrypt share their argument lines.
void CipherArgs(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                PBYTE pbInput, DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                DWORD *pcbResult, DWORD dwFlags) {
  // These lines must be written before the caller goes on to ClearProviderCache and the checks, so
  // that a refused call still shows its arguments.
  frame.Arg("hProvider    : ", hProvider);
  frame.Arg("hKey         : ", hKey);
  frame.Arg("pbInput      : ", pbInput);
  frame.Arg("cbInput      : ", cbInput);
  frame.Arg("pPaddingInfo : ", pPaddingInfo);
  frame.Arg("pbOutput     : ", pbOutput);
  frame.Arg("cbOutput     : ", cbOutput);
  frame.Arg("pcbResult    : ", pcbResult);
  frame.Arg("dwFlags      : ", dwFlags);
}

}  // namespace

// The frame is created here and lent to CipherArgs by reference, so the argument lines and the
// final status belong to the same call.
SECURITY_STATUS Encrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                        DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                        DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPEncrypt");
  CipherArgs(frame, hProvider, hKey, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput, pcbResult,
             dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] { return CheckBoth(frame, hProvider, hKey); });
}

SECURITY_STATUS Decrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                        DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                        DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPDecrypt");
  CipherArgs(frame, hProvider, hKey, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput, pcbResult,
             dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] { return CheckBoth(frame, hProvider, hKey); });
}

// Cannot share CipherArgs, because the padding info comes before the hash and the labels name a
// hash and a signature.
SECURITY_STATUS SignHash(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, void *pPaddingInfo,
                         PBYTE pbHashValue, DWORD cbHashValue, PBYTE pbSignature,
                         DWORD cbSignature, DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPSignHash");
  frame.Arg("hProvider    : ", hProvider);
  frame.Arg("hKey         : ", hKey);
  frame.Arg("pPaddingInfo : ", pPaddingInfo);
  frame.Arg("pbHashValue  : ", pbHashValue);
  frame.Arg("cbHashValue  : ", cbHashValue);
  frame.Arg("pbSignature  : ", pbSignature);
  frame.Arg("cbSignature  : ", cbSignature);
  frame.Arg("pcbResult    : ", pcbResult);
  frame.Arg("dwFlags      : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] { return CheckBoth(frame, hProvider, hKey); });
}

// Logs one line fewer than SignHash, as there is no pcbResult. A caller must not take
// NTE_NOT_SUPPORTED for a mismatch: the signature is not looked at.
SECURITY_STATUS VerifySignature(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                void *pPaddingInfo, PBYTE pbHashValue, DWORD cbHashValue,
                                PBYTE pbSignature, DWORD cbSignature, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPVerifySignature");
  frame.Arg("hProvider    : ", hProvider);
  frame.Arg("hKey         : ", hKey);
  frame.Arg("pPaddingInfo : ", pPaddingInfo);
  frame.Arg("pbHashValue  : ", pbHashValue);
  frame.Arg("cbHashValue  : ", cbHashValue);
  frame.Arg("pbSignature  : ", pbSignature);
  frame.Arg("cbSignature  : ", cbSignature);
  frame.Arg("dwFlags      : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] { return CheckBoth(frame, hProvider, hKey); });
}

}  // namespace velstor
