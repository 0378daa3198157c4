// Key objects made from imported key material: a public RSA key, and the private key that
// never reaches the token.
#pragma once

#include "token_objects/cryptoki_object.h"

namespace velstor {

constexpr std::size_t kImportedKeyIdBytes = 64;

// The usage argument of Create: what the key is for.
enum class KeyUsage { Exchange = 0, Signature = 1, Both = 2 };

// The bit lengths a key object may have.
bool IsSupportedKeyBits(CK_ULONG bits);

class PublicKey : public CryptokiObject {
 public:
  ~PublicKey() override;

  // Each replaces its field by a copy (nothing for a null input). The modulus also needs a
  // non-zero length and sets the bit length; the exponent takes the key's 4-byte field.
  void SetModulus(const unsigned char *bytes, std::size_t length);
  void SetPublicExponent(const unsigned char *bytes, std::size_t length);
  // Copies the 64 bytes of an imported key's CKA_ID.
  void SetId(const unsigned char *bytes, std::size_t length);
  // C_CreateObject of the key; a token object with a label, a session object without.
  // CKR_ARGUMENTS_BAD (no session or module, already created, unsupported bit length),
  // CKR_TEMPLATE_INCOMPLETE (no exponent, modulus or ID), else the module's CK_RV.
  CK_RV Create(KeyUsage usage, const unsigned char *label, std::size_t labelLength);

  CK_ULONG BitLength() const { return bits_; }

 private:
  CK_ULONG bits_ = 0;
  ByteBuffer id_;
  ByteBuffer exponent_;
  ByteBuffer modulus_;
  CK_BBOOL encrypt_ = CK_FALSE;
  CK_BBOOL verify_ = CK_FALSE;
};

class PrivateKey : public CryptokiObject {
 public:
  ~PrivateKey() override;

  void SetModulus(const unsigned char *bytes, std::size_t length);
  void SetPublicExponent(const unsigned char *bytes, std::size_t length);
  void SetPrivateExponent(const unsigned char *bytes, std::size_t length);
  void SetPrimes(const unsigned char *first, std::size_t firstLength,
                 const unsigned char *second, std::size_t secondLength);
  void SetExponents(const unsigned char *first, std::size_t firstLength,
                    const unsigned char *second, std::size_t secondLength);
  void SetCoefficient(const unsigned char *bytes, std::size_t length);
  void SetId(const unsigned char *bytes, std::size_t length);
  // Checks as PublicKey::Create (the private exponent is not required), then
  // CKR_CRYPTOKI_NOT_INITIALIZED: imported private material never goes to the token.
  CK_RV Create(KeyUsage usage, const unsigned char *label, std::size_t labelLength);

 private:
  CK_ULONG bits_ = 0;
  CK_BBOOL decrypt_ = CK_FALSE;
  CK_BBOOL sign_ = CK_FALSE;
  ByteBuffer id_;
  ByteBuffer publicExponent_;
  ByteBuffer privateExponent_;
  ByteBuffer modulus_;
  ByteBuffer prime1_;
  ByteBuffer prime2_;
  ByteBuffer exponent1_;
  ByteBuffer exponent2_;
  ByteBuffer coefficient_;
};

}  // namespace velstor
