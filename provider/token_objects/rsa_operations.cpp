// RSAPair's CKM_RSA_PKCS operations. Lengths cross to the module as CK_ULONG, never through
// the caller's 32-bit length.
#include "token_objects/digest_info.h"
#include "token_objects/rsa_pair.h"

#include <algorithm>
#include <cstring>

namespace velstor {

namespace {

using RunFunction = CK_RV (*)(CK_SESSION_HANDLE, CK_BYTE_PTR, CK_ULONG, CK_BYTE_PTR, CK_ULONG_PTR);

constexpr CK_ULONG kFirstOutputBytes = 512;  // a 4096-bit result

// PKCS #1 v1.5 padding takes no parameter, hence the null pointer and zero length.
CK_MECHANISM RsaPkcs() { return CK_MECHANISM{CKM_RSA_PKCS, nullptr, 0}; }

// Runs a started operation to its end into a buffer of our own (grown once when the module
// asks for more), then hands the result to the caller's output when it fits.
SECURITY_STATUS RunToEnd(RunFunction run, CK_SESSION_HANDLE session, const BYTE *input,
                         std::size_t inputLength, BYTE *output, DWORD *length) {
  // The module always gets this real buffer, because in PKCS#11 a null output only asks for the
  // length and leaves the operation active. A caller's length query therefore performs the whole
  // operation, and fetching the result performs it again.
  ByteBuffer result(kFirstOutputBytes);
  CK_ULONG produced = result.size();
  auto *in = const_cast<BYTE *>(input);
  CK_RV rv = run(session, in, inputLength, result.data(), &produced);
  // CKR_BUFFER_TOO_SMALL leaves the operation active, so the same call is repeated without a new
  // Init. The size test limits this to a module that really asked for more.
  if (rv == CKR_BUFFER_TOO_SMALL && produced > result.size()) {
    result.resize(produced);
    rv = run(session, in, inputLength, result.data(), &produced);
  }
  SECURITY_STATUS status = ERROR_SUCCESS;
  // The result must also fit the caller's 32-bit length. On this path *length keeps the value the
  // caller passed in.
  if (rv != CKR_OK || produced > result.size() || produced > 0xFFFFFFFFu) {
    status = rv == CKR_BUFFER_TOO_SMALL ? NTE_BUFFER_TOO_SMALL : NTE_INTERNAL_ERROR;
  } else if (!output) {
    *length = static_cast<DWORD>(produced);
  } else if (*length < produced) {
    *length = static_cast<DWORD>(produced);
    // With a 2048-bit signature and an output of 128 bytes, *length becomes 256 and nothing is
    // copied.
    status = NTE_BUFFER_TOO_SMALL;
  } else {
    std::memcpy(output, result.data(), produced);
    *length = static_cast<DWORD>(produced);
  }
  WipeBuffer(result);  // a decryption's result is secret
  return status;
}

}  // namespace

SECURITY_STATUS RSAPair::Sign(const BYTE *hash, DWORD hashLength, BYTE *signature, DWORD *length) {
  if (session_ == 0 || privateKeyObject_ == 0 || !cryptoki_ || !hash || !length)
    return NTE_INVALID_PARAMETER;
  // CKM_RSA_PKCS only pads and signs what it is given, so the DigestInfo has to be in place before
  // the call.
  std::optional<ByteBuffer> data = SignatureInput(hash, hashLength);
  if (!data) return NTE_INVALID_PARAMETER;
  CK_MECHANISM mechanism = RsaPkcs();
  // This value stands when C_SignInit fails; both outcomes then pass through the wipe below.
  SECURITY_STATUS status = NTE_INTERNAL_ERROR;
  if (Functions().C_SignInit(session_, &mechanism, privateKeyObject_) == CKR_OK)
    status = RunToEnd(Functions().C_Sign, session_, data->data(), data->size(), signature, length);
  WipeBuffer(*data);
  return status;
}

SECURITY_STATUS RSAPair::Verify(const BYTE *hash, DWORD hashLength, const BYTE *signature,
                                DWORD signatureLength) {
  if (session_ == 0 || publicKeyObject_ == 0 || !cryptoki_ || !hash || !signature)
    return NTE_INVALID_PARAMETER;
  std::optional<ByteBuffer> data = SignatureInput(hash, hashLength);
  if (!data) return NTE_INVALID_PARAMETER;
  CK_MECHANISM mechanism = RsaPkcs();
  if (Functions().C_VerifyInit(session_, &mechanism, publicKeyObject_) != CKR_OK)
    return NTE_INTERNAL_ERROR;
  // C_Verify returns no data and ends its operation whatever the answer, so RunToEnd is not
  // needed.
  const CK_RV rv = Functions().C_Verify(session_, data->data(), data->size(),
                                        const_cast<BYTE *>(signature), signatureLength);
  // Other module errors at this step are also reported as NTE_FAIL, not only a wrong signature.
  return rv == CKR_OK ? ERROR_SUCCESS : NTE_FAIL;
}

// The padding takes at least 11 bytes, so a 2048-bit key accepts at most 245 bytes of input; a
// refusal by the module becomes NTE_INTERNAL_ERROR. The padding is random, so a length query and
// the call after it produce different ciphertexts of equal length.
SECURITY_STATUS RSAPair::Encrypt(const BYTE *input, DWORD inputLength, BYTE *output,
                                 DWORD *length) {
  if (session_ == 0 || publicKeyObject_ == 0 || !cryptoki_ || !input || !length)
    return NTE_INVALID_PARAMETER;
  CK_MECHANISM mechanism = RsaPkcs();
  if (Functions().C_EncryptInit(session_, &mechanism, publicKeyObject_) != CKR_OK)
    return NTE_INTERNAL_ERROR;
  return RunToEnd(Functions().C_Encrypt, session_, input, inputLength, output, length);
}

SECURITY_STATUS RSAPair::Decrypt(const BYTE *input, DWORD inputLength, BYTE *output,
                                 DWORD *length) {
  if (session_ == 0 || privateKeyObject_ == 0 || !cryptoki_ || !input || !length)
    return NTE_INVALID_PARAMETER;
  CK_MECHANISM mechanism = RsaPkcs();
  // Only errors from starting the operation are told apart; one from C_Decrypt itself comes back
  // through RunToEnd as NTE_INTERNAL_ERROR.
  switch (Functions().C_DecryptInit(session_, &mechanism, privateKeyObject_)) {
    case CKR_OK: break;
    case CKR_KEY_FUNCTION_NOT_PERMITTED: return NTE_PERM;
    case CKR_OBJECT_HANDLE_INVALID:
    case CKR_SESSION_HANDLE_INVALID: return NTE_INVALID_HANDLE;
    default: return NTE_INTERNAL_ERROR;
  }
  return RunToEnd(Functions().C_Decrypt, session_, input, inputLength, output, length);
}

}  // namespace velstor
