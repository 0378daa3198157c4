// The BCRYPT_RSAKEY_BLOB layouts: six little-endian 32-bit header fields (Magic, BitLength,
// cbPublicExp, cbModulus, cbPrime1, cbPrime2), then the exponent, the modulus and, in a
// private blob, the two primes, each as long as its field says.
#pragma once

#include "token_objects/cryptoki_object.h"

#include "platform/cng_key_storage.h"

namespace velstor {

constexpr std::size_t kBlobHeaderBytes = 24;

class PublicKeyBlob {
 public:
  PublicKeyBlob() = default;
  virtual ~PublicKeyBlob();
  PublicKeyBlob(const PublicKeyBlob &) = delete;
  PublicKeyBlob &operator=(const PublicKeyBlob &) = delete;

  // The public key object's modulus (most significant byte first, as it stands) and exponent
  // (stored least significant byte first, so reversed). NTE_INVALID_PARAMETER without
  // module, session or handle; NTE_INTERNAL_ERROR when a read fails or a length does not fit
  // the blob.
  SECURITY_STATUS ReadFromToken(const CryptokiLibrary *cryptoki, CK_SESSION_HANDLE session,
                                CK_OBJECT_HANDLE publicKey);
  // Without output: the blob's length in `length`. With output of at least that length: the
  // blob, and its length. Nothing is written into a shorter output or by a blob without
  // modulus and exponent (length 0 then).
  void Write(unsigned char *output, DWORD &length) const;

  ULONG Magic() const { return magic_; }
  ULONG BitLength() const { return bitLength_; }
  const ByteBuffer &Exponent() const { return exponent_; }
  const ByteBuffer &Modulus() const { return modulus_; }

 protected:
  ByteBuffer modulus_;
  ByteBuffer exponent_;
  ULONG magic_ = 0;
  ULONG bitLength_ = 0;
  ULONG exponentLength_ = 0;
  ULONG modulusLength_ = 0;
};

class PrivateKeyBlob : public PublicKeyBlob {
 public:
  ~PrivateKeyBlob() override;

  // NTE_INVALID_PARAMETER without bytes; NTE_BUFFER_TOO_SMALL when the blob is shorter than
  // its header or than the header and the four parts its fields declare (summed in 64 bits,
  // so a sum cannot wrap). The magic is taken as it stands.
  SECURITY_STATUS Parse(const unsigned char *blob, std::size_t length);

  const ByteBuffer &Prime1() const { return prime1_; }
  const ByteBuffer &Prime2() const { return prime2_; }

 private:
  ULONG prime1Length_ = 0;
  ULONG prime2Length_ = 0;
  ByteBuffer prime1_;
  ByteBuffer prime2_;
  // Not carried by RSAPRIVATEBLOB; stay empty.
  ByteBuffer exponent1_;
  ByteBuffer exponent2_;
  ByteBuffer coefficient_;
  ByteBuffer privateExponent_;
};

}  // namespace velstor
