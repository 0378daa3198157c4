// An RSA key pair on the token: its generation, its search by label and the four CKM_RSA_PKCS
// operations.
#pragma once

#include "token_objects/cryptoki_object.h"

#include "platform/cng_key_storage.h"

#include <string_view>

namespace velstor {

constexpr std::size_t kGeneratedKeyIdBytes = 20;

class RSAPair : public CryptokiObject {
 public:
  RSAPair() { SetDefaults(); }
  ~RSAPair() override;

  void SetDefaults();
  void SetModulusBits(CK_ULONG bits) { bits_ = bits; }
  void SetTokenFlag(bool token) { token_ = token ? CK_TRUE : CK_FALSE; }

  // C_GenerateKeyPair with a random 20-byte CKA_ID from the token. NTE_INVALID_PARAMETER
  // without session or module; otherwise the module's CK_RV as a status.
  SECURITY_STATUS GenerateKeyPair(const unsigned char *label, std::size_t labelLength);
  // Finds the public and the private key object whose CKA_LABEL is `label` (one byte per
  // character) and reads the pair's public part: NTE_EXISTS when both are there,
  // NTE_NOT_FOUND when either is missing, NTE_INVALID_PARAMETER without session, module or
  // label (or for a label with a character above 0xFF), NTE_INTERNAL_ERROR for a failed call.
  SECURITY_STATUS FindByLabel(const WCHAR *label);

  // The operations run each module operation to its end, a length query or a short output
  // included, so no operation stays active on the shared session. `length` is in/out: the
  // output's size, then the result's length (also when the output is missing or too short).
  // NTE_INVALID_PARAMETER without session, module, key object, input or length, or for a
  // hash length that names no DigestInfo; NTE_BUFFER_TOO_SMALL for a short output.
  SECURITY_STATUS Sign(const BYTE *hash, DWORD hashLength, BYTE *signature, DWORD *length);
  // The same DigestInfo as Sign; NTE_FAIL for a signature the token does not accept.
  SECURITY_STATUS Verify(const BYTE *hash, DWORD hashLength, const BYTE *signature,
                         DWORD signatureLength);
  SECURITY_STATUS Encrypt(const BYTE *input, DWORD inputLength, BYTE *output, DWORD *length);
  // NTE_PERM when the key may not decrypt, NTE_INVALID_HANDLE for a stale key or session.
  SECURITY_STATUS Decrypt(const BYTE *input, DWORD inputLength, BYTE *output, DWORD *length);

  CK_OBJECT_HANDLE PublicKeyObject() const { return publicKeyObject_; }
  CK_OBJECT_HANDLE PrivateKeyObject() const { return privateKeyObject_; }
  void SetObjects(CK_OBJECT_HANDLE publicKey, CK_OBJECT_HANDLE privateKey) {
    publicKeyObject_ = publicKey;
    privateKeyObject_ = privateKey;
  }
  const ByteBuffer &Id() const { return id_; }
  const ByteBuffer &Modulus() const { return modulus_; }
  const ByteBuffer &PublicExponent() const { return exponent_; }
  CK_ULONG ModulusBits() const { return bits_; }
  bool CanSign() const { return sign_ == CK_TRUE; }
  bool CanDecrypt() const { return decrypt_ == CK_TRUE; }

 private:
  CK_OBJECT_HANDLE publicKeyObject_ = 0;
  CK_OBJECT_HANDLE privateKeyObject_ = 0;
  ByteBuffer id_;
  CK_KEY_TYPE keyType_ = CKK_RSA;
  CK_MECHANISM mechanism_{};
  CK_BBOOL derive_ = CK_FALSE;
  CK_BBOOL local_ = CK_FALSE;
  ByteBuffer modulus_;
  ByteBuffer exponent_;
  CK_ULONG bits_ = 0;
  CK_BBOOL encrypt_ = CK_FALSE;
  CK_BBOOL verify_ = CK_FALSE;
  CK_BBOOL verifyRecover_ = CK_FALSE;
  CK_BBOOL wrap_ = CK_FALSE;
  CK_BBOOL decrypt_ = CK_FALSE;
  CK_BBOOL sign_ = CK_FALSE;
  CK_BBOOL signRecover_ = CK_FALSE;
  CK_BBOOL unwrap_ = CK_FALSE;
};

}  // namespace velstor
