// A certificate object attached to a key pair on the token: it takes the pair's CKA_ID.
#pragma once

#include "token_objects/cryptoki_object.h"

#include "platform/cng_key_storage.h"

namespace velstor {

class Certificate : public CryptokiObject {
 public:
  ~Certificate() override;

  // The key pair's objects, as far as the caller knows them.
  void SetPublicKeyHandle(CK_OBJECT_HANDLE handle);
  void SetPrivateKeyHandle(CK_OBJECT_HANDLE handle);

  // Creates the certificate object from one DER certificate. NTE_INVALID_PARAMETER without
  // module or session, NTE_FAIL for bytes that are not one certificate or a refused
  // creation, NTE_INTERNAL_ERROR when the pair's CKA_ID cannot be read.
  SECURITY_STATUS Create(const unsigned char *der, std::size_t length);
  // NTE_EXISTS when a certificate object with the pair's CKA_ID is on the token, else
  // NTE_NOT_FOUND. NTE_INVALID_PARAMETER unless both objects of the pair are known,
  // NTE_INTERNAL_ERROR when the ID cannot be read or the search fails.
  SECURITY_STATUS Exists();

  // The CKA_LABEL the last Create wrote (its terminator included).
  const ByteBuffer &WrittenLabel() const { return labelBytes_; }

 private:
  // The pair's CKA_ID: from the private object when known, else from the public one.
  bool ReadPairId();

  bool hasPublicObject_ = false;
  bool hasPrivateObject_ = false;
  CK_OBJECT_HANDLE publicKeyObject_ = 0;
  CK_OBJECT_HANDLE privateKeyObject_ = 0;
  ByteBuffer value_;
  ByteBuffer serial_;
  std::u16string displayName_;
  ByteBuffer issuer_;
  ByteBuffer subject_;
  ByteBuffer pairId_;
  ByteBuffer labelBytes_;
};

}  // namespace velstor
