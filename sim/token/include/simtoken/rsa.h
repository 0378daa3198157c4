// RSA with the token's key objects (OpenSSL EVP): key-pair generation and CKM_RSA_PKCS
// signing, verification, encryption and decryption over exactly the bytes given.
// Attribute forms: CKA_MODULUS and the private parts most significant byte first,
// CKA_PUBLIC_EXPONENT least significant byte first, as the module's callers read them.
#pragma once

#include "simtoken/objects.h"

#include <openssl/types.h>
#include <p11-kit/pkcs11.h>

#include <memory>

namespace simtoken {

inline constexpr unsigned long kMinRsaBits = 512;
inline constexpr unsigned long kMaxRsaBits = 4096;

// The attributes a new key pair adds to its two templates. CKR_KEY_SIZE_RANGE for a size
// outside kMinRsaBits..kMaxRsaBits or not a multiple of 8, CKR_ATTRIBUTE_VALUE_INVALID
// for an even or too small exponent.
CK_RV GenerateRsaKeyPair(unsigned long modulusBits, const Bytes &exponentLsbFirst,
                         AttributeList *publicPart, AttributeList *privatePart);

// The attributes of an OpenSSL RSA key: modulus, exponent and bit count for both parts,
// the private parts for the private one. CKR_KEY_TYPE_INCONSISTENT for a key that is not
// RSA or lacks private parts.
CK_RV RsaKeyAttributes(const EVP_PKEY *key, AttributeList *publicPart, AttributeList *privatePart);

// The byte length of a key's modulus (0 when it has none).
std::size_t RsaModulusSize(const TokenObject &key);

// A key object's material parsed once into an OpenSSL key, for any number of operations.
// OpenSSL clears the private numbers when the key is freed.
class RsaKey {
 public:
  // Null when the object has no usable material (withPrivate: the private parts too).
  static std::unique_ptr<RsaKey> Load(const TokenObject &object, bool withPrivate);
  ~RsaKey();
  RsaKey(const RsaKey &) = delete;
  RsaKey &operator=(const RsaKey &) = delete;

  CK_RV Sign(const Bytes &data, Bytes *signature) const;
  CK_RV Verify(const Bytes &data, const Bytes &signature) const;
  CK_RV Encrypt(const Bytes &data, Bytes *encrypted) const;
  CK_RV Decrypt(const Bytes &encrypted, Bytes *data) const;

 private:
  RsaKey(EVP_PKEY *key, std::size_t modulusSize) : key_(key), modulusSize_(modulusSize) {}
  EVP_PKEY *key_;
  std::size_t modulusSize_;
};

// The same operations with the material parsed for this one call.
// PKCS #1 v1.5 with the key object's material. CKR_DATA_LEN_RANGE for input the key cannot
// take, CKR_SIGNATURE_INVALID / CKR_SIGNATURE_LEN_RANGE from RsaVerify, CKR_ENCRYPTED_DATA_INVALID
// from RsaDecrypt, CKR_KEY_TYPE_INCONSISTENT for a key without usable material.
CK_RV RsaSign(const TokenObject &privateKey, const Bytes &data, Bytes *signature);
CK_RV RsaVerify(const TokenObject &publicKey, const Bytes &data, const Bytes &signature);
CK_RV RsaEncrypt(const TokenObject &publicKey, const Bytes &data, Bytes *encrypted);
CK_RV RsaDecrypt(const TokenObject &privateKey, const Bytes &encrypted, Bytes *data);

}  // namespace simtoken
