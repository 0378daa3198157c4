// Signing, verification, encryption and decryption with a key of the token: the arguments
// are checked first, then the provider's session is logged in and a temporary RSAPair runs
// the one CKM_RSA_PKCS operation.
#include "entry_points.h"

#include "export_frame.h"
#include "key_object_list.h"
#include "login.h"
#include "process_objects.h"
#include "token_objects/rsa_pair.h"

#include <cstdio>
#include <memory>

namespace velstor {

namespace {

const char kProviderIsNull[] = "NTE_INVALID_HANDLE: pProvider is NULL";
const char kKeyIsNull[] = "NTE_INVALID_HANDLE: pKey is NULL";
const char kBadFlags[] = "NTE_BAD_FLAGS: The dwFlags parameter contains a value that is not valid.";
const char kNotFinalized[] = "NTE_BAD_KEY_STATE: The specified key is not yet finalized";
const char kLoginFailed[] = "Failed to login. Operation aborted.";

// PSS is in the mask although CheckArguments refuses it, so a caller asking for it gets
// NTE_NOT_SUPPORTED instead of NTE_BAD_FLAGS. The cipher mask admits OAEP and no padding for the
// same reason: flag 0x1 (NCRYPT_NO_PADDING_FLAG) is a bad flag when signing but an unsupported one
// when encrypting.
constexpr DWORD kSignatureFlags = NCRYPT_PAD_PKCS1_FLAG | NCRYPT_PAD_PSS_FLAG | NCRYPT_SILENT_FLAG;
constexpr DWORD kCipherFlags =
    NCRYPT_NO_PADDING_FLAG | NCRYPT_PAD_PKCS1_FLAG | NCRYPT_PAD_OAEP_FLAG | NCRYPT_SILENT_FLAG;

// One required pointer and the message logged when it is null. List order matters: the first null
// entry ends the check, so a call with two null pointers reports just the earlier one.
struct PointerCheck {
  const void *pointer;
  const char *message;
};

struct Handles {
  ProviderCall provider;
  KeyLease key;
};

// The checks every operation makes before it logs in, in this order: handles, pointers,
// flags, refused paddings.
SECURITY_STATUS CheckArguments(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                               NCRYPT_KEY_HANDLE hKey, std::initializer_list<PointerCheck> pointers,
                               DWORD dwFlags, bool cipher, Handles &out) {
  out.provider = ProviderCall(hProvider);
  if (!out.provider) return frame.Fail(NTE_INVALID_HANDLE, kProviderIsNull);
  out.key = CheckedKey(out.provider.get(), hKey);
  if (!out.key) return frame.Fail(NTE_INVALID_HANDLE, kKeyIsNull);
  for (const PointerCheck &check : pointers)
    if (!check.pointer) return frame.Fail(NTE_INVALID_PARAMETER, check.message);
  if ((dwFlags & ~(cipher ? kCipherFlags : kSignatureFlags)) != 0)
    return frame.Fail(NTE_BAD_FLAGS, kBadFlags);
  if (!cipher && (dwFlags & NCRYPT_PAD_PSS_FLAG))
    return frame.Fail(NTE_NOT_SUPPORTED,
                      "NTE_NOT_SUPPORTED: PSS padding scheme is currently not supported.");
  if (cipher && (dwFlags & NCRYPT_PAD_OAEP_FLAG))
    return frame.Fail(NTE_NOT_SUPPORTED,
                      "NTE_NOT_SUPPORTED: OAEP padding scheme is currently not supported.");
  // The token pads every operation with PKCS #1 v1.5; raw RSA is not offered.
  if (cipher && (dwFlags & NCRYPT_NO_PADDING_FLAG))
    return frame.Fail(NTE_NOT_SUPPORTED,
                      "NTE_NOT_SUPPORTED: Operations without padding are not supported.");
  return ERROR_SUCCESS;
}

// The finished-key check and the login; then the pair that names the key's objects. A list
// entry made before the login has not seen its private object yet.
SECURITY_STATUS Prepare(ExportFrame &frame, const Handles &handles, DWORD dwFlags, bool needsPrivate,
                        std::unique_ptr<RSAPair> &pair) {
  if (!handles.key->fFinished) return frame.Fail(NTE_BAD_KEY_STATE, kNotFinalized);
  if (const SECURITY_STATUS status = Login(handles.provider.get(), dwFlags); status != ERROR_SUCCESS) {
    frame.Line(kLoginFailed);
    return status;
  }
  if (needsPrivate && handles.key->hPrivateKeyObject == 0)
    handles.key->hPrivateKeyObject = FindPrivateKeyObject(handles.provider->hSession, *handles.key);
  pair = std::make_unique<RSAPair>();
  pair->SetCryptoki(theCryptokiLibrary.get());
  pair->SetSession(handles.provider->hSession);
  pair->SetObjects(needsPrivate ? 0 : handles.key->hPublicKeyObject,
                   needsPrivate ? handles.key->hPrivateKeyObject : 0);
  return ERROR_SUCCESS;
}

// Runs the argument checks, the usage check and Prepare in that order, then signs with the private
// object. A null pbSignature is a valid size query, which is why it is missing from the pointer
// list while pcbResult is required.
SECURITY_STATUS SignWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                         PBYTE pbHashValue, DWORD cbHashValue, PBYTE pbSignature,
                         DWORD cbSignature, DWORD *pcbResult, DWORD dwFlags) {
  Handles handles;
  if (const SECURITY_STATUS status = CheckArguments(
          frame, hProvider, hKey,
          {{pbHashValue, "NTE_INVALID_PARAMETER: pbHashValue is NULL"},
           {pcbResult, "NTE_INVALID_PARAMETER: pcbResult is NULL"}},
          dwFlags, false, handles);
      status != ERROR_SUCCESS)
    return status;
  // The usage is a bit set. The value 3 that new records start with (decrypt 1 plus signing 2)
  // passes, while 1 alone ends in NTE_PERM before any login.
  if ((handles.key->dwKeyUsage & NCRYPT_ALLOW_SIGNING_FLAG) == 0)
    return frame.Fail(NTE_PERM, "NTE_PERM: The key usage policy does not allow signing");
  std::unique_ptr<RSAPair> pair;
  if (const SECURITY_STATUS status = Prepare(frame, handles, dwFlags, true, pair);
      status != ERROR_SUCCESS)
    return status;
  theExportLog->LogBytes("Hash\t\t: ", pbHashValue, cbHashValue);
  // `length` goes in as the room in the buffer and comes back as the signature's size. Without a
  // buffer the room is 0, whatever cbSignature says.
  DWORD length = pbSignature ? cbSignature : 0;
  const SECURITY_STATUS status = pair->Sign(pbHashValue, cbHashValue, pbSignature, &length);
  if (status != ERROR_SUCCESS)
    frame.Line("Signing failed. Check PKCS logs for detailed information");
  // On NTE_BUFFER_TOO_SMALL the caller still needs the length to retry with a larger buffer. After
  // other failures `length` means nothing, so *pcbResult keeps the caller's value.
  if (status == ERROR_SUCCESS || status == NTE_BUFFER_TOO_SMALL) *pcbResult = length;
  if (!pbSignature && status == ERROR_SUCCESS)
    theExportLog->LogValue("pbSignature is NULL. Signature length: ", *pcbResult);
  if (pbSignature && status == ERROR_SUCCESS)
    theExportLog->LogBytes("Signature\t\t: ", pbSignature, length);
  return status;
}

// Needs just the public object, yet passes through the same Prepare and therefore the same login
// as signing. Both buffers are required because there is no size to ask for, and the answer is the
// status alone.
SECURITY_STATUS VerifyWork(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider,
                           NCRYPT_KEY_HANDLE hKey, PBYTE pbHashValue, DWORD cbHashValue,
                           PBYTE pbSignature, DWORD cbSignature, DWORD dwFlags) {
  Handles handles;
  if (const SECURITY_STATUS status = CheckArguments(
          frame, hProvider, hKey,
          {{pbHashValue, "NTE_INVALID_PARAMETER: pbHashValue is NULL"},
           {pbSignature, "NTE_INVALID_PARAMETER: pbSignature is NULL"}},
          dwFlags, false, handles);
      status != ERROR_SUCCESS)
    return status;
  std::unique_ptr<RSAPair> pair;
  if (const SECURITY_STATUS status = Prepare(frame, handles, dwFlags, false, pair);
      status != ERROR_SUCCESS)
    return status;
  const SECURITY_STATUS status = pair->Verify(pbHashValue, cbHashValue, pbSignature, cbSignature);
  if (status != ERROR_SUCCESS) frame.Line("Verify failed. Check PKCS logs for detailed information");
  return status;
}

// Serves both directions. `encrypt` picks the RSAPair call and, negated, tells Prepare which
// object to use: the public one to encrypt, the private one to decrypt. A null pbOutput asks for
// the length and is therefore not among the refused pointers.
SECURITY_STATUS CipherWork(ExportFrame &frame, bool encrypt, NCRYPT_PROV_HANDLE hProvider,
                           NCRYPT_KEY_HANDLE hKey, PBYTE pbInput, DWORD cbInput, PBYTE pbOutput,
                           DWORD cbOutput, DWORD *pcbResult, DWORD dwFlags) {
  Handles handles;
  if (const SECURITY_STATUS status =
          CheckArguments(frame, hProvider, hKey,
                         {{pbInput, "NTE_INVALID_PARAMETER: pbInput is NULL"},
                          {pcbResult, "NTE_INVALID_PARAMETER: pcbResult is NULL"}},
                         dwFlags, true, handles);
      status != ERROR_SUCCESS)
    return status;
  std::unique_ptr<RSAPair> pair;
  if (const SECURITY_STATUS status = Prepare(frame, handles, dwFlags, !encrypt, pair);
      status != ERROR_SUCCESS)
    return status;
  // As in SignWork, this is the room going in and the data length coming out; a size query offers
  // 0 bytes.
  DWORD length = pbOutput ? cbOutput : 0;
  const SECURITY_STATUS status = encrypt ? pair->Encrypt(pbInput, cbInput, pbOutput, &length)
                                         : pair->Decrypt(pbInput, cbInput, pbOutput, &length);
  if (status != ERROR_SUCCESS && encrypt)
    frame.Line("Encryption failed. Check PKCS logs for detailed information.");
  if (status != ERROR_SUCCESS && !encrypt)
    theExportLog->LogHex("Decryption failed. Check PKCS logs for detailed information",
                         static_cast<DWORD>(status));
  // Set for a size query, a finished operation and a short buffer, so the caller can allocate and
  // call again. It stays untouched otherwise.
  if (status == ERROR_SUCCESS || status == NTE_BUFFER_TOO_SMALL) *pcbResult = length;
  if (!pbOutput && status == ERROR_SUCCESS)
    theExportLog->LogValue("pbOutput is NULL. Data length: ", *pcbResult);
  return status;
}

// Encrypt and Decrypt share their argument lines.
void CipherArgs(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                PBYTE pbInput, DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                DWORD *pcbResult, DWORD dwFlags) {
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

// SignHash and VerifySignature share their first argument lines.
void SignatureArgs(ExportFrame &frame, NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                   void *pPaddingInfo, PBYTE pbHashValue, DWORD cbHashValue, PBYTE pbSignature,
                   DWORD cbSignature) {
  frame.Arg("hProvider    : ", hProvider);
  frame.Arg("hKey         : ", hKey);
  frame.Arg("pPaddingInfo : ", pPaddingInfo);
  frame.Arg("pbHashValue  : ", pbHashValue);
  frame.Arg("cbHashValue  : ", cbHashValue);
  frame.Arg("pbSignature  : ", pbSignature);
  frame.Arg("cbSignature  : ", cbSignature);
}

}  // namespace

// The arguments are logged before anything is checked, so a refused call still shows what it was
// given. pPaddingInfo stops at the log, as PKCS #1 v1.5 encryption takes no parameters.
SECURITY_STATUS Encrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                        DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                        DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPEncrypt");
  CipherArgs(frame, hProvider, hKey, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput, pcbResult,
             dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return CipherWork(frame, true, hProvider, hKey, pbInput, cbInput, pbOutput, cbOutput,
                      pcbResult, dwFlags);
  });
}

// Differs from Encrypt in the `false` handed to CipherWork, which selects the private object and
// thus may need the search after the login.
SECURITY_STATUS Decrypt(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, PBYTE pbInput,
                        DWORD cbInput, void *pPaddingInfo, PBYTE pbOutput, DWORD cbOutput,
                        DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPDecrypt");
  CipherArgs(frame, hProvider, hKey, pbInput, cbInput, pPaddingInfo, pbOutput, cbOutput, pcbResult,
             dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return CipherWork(frame, false, hProvider, hKey, pbInput, cbInput, pbOutput, cbOutput,
                      pcbResult, dwFlags);
  });
}

// pcbResult and dwFlags are logged here and not in SignatureArgs, because VerifySignature has no
// pcbResult.
SECURITY_STATUS SignHash(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey, void *pPaddingInfo,
                         PBYTE pbHashValue, DWORD cbHashValue, PBYTE pbSignature,
                         DWORD cbSignature, DWORD *pcbResult, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPSignHash");
  SignatureArgs(frame, hProvider, hKey, pPaddingInfo, pbHashValue, cbHashValue, pbSignature,
                cbSignature);
  frame.Arg("pcbResult    : ", pcbResult);
  frame.Arg("dwFlags      : ", dwFlags);
  ClearProviderCache();
  return Complete(frame, [&] {
    return SignWork(frame, hProvider, hKey, pbHashValue, cbHashValue, pbSignature, cbSignature,
                    pcbResult, dwFlags);
  });
}

SECURITY_STATUS VerifySignature(NCRYPT_PROV_HANDLE hProvider, NCRYPT_KEY_HANDLE hKey,
                                void *pPaddingInfo, PBYTE pbHashValue, DWORD cbHashValue,
                                PBYTE pbSignature, DWORD cbSignature, DWORD dwFlags) {
  ExportFrame frame("VELDAKSPVerifySignature");
  SignatureArgs(frame, hProvider, hKey, pPaddingInfo, pbHashValue, cbHashValue, pbSignature,
                cbSignature);
  frame.Arg("dwFlags      : ", dwFlags);
  ClearProviderCache();
  // RunWork instead of Complete, since the status is needed here to build the exit line by hand.
  const SECURITY_STATUS status = RunWork(frame, [&] {
    return VerifyWork(frame, hProvider, hKey, pbHashValue, cbHashValue, pbSignature, cbSignature,
                      dwFlags);
  });
  // This exit line has no ": " before the status.
  char exitLine[64];
  // The text is 40 characters long with its eight hexadecimal digits, so it fits the 64-byte
  // buffer with its terminator.
  std::snprintf(exitLine, sizeof exitLine, "VELDAKSPVerifySignature - Exit0x%08X",
                static_cast<unsigned>(status));
  return frame.FinishWith(exitLine, status);
}

}  // namespace velstor
