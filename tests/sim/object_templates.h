// Creation templates as the suite's callers send them (certificate import, the secret key
// manager, the key storage provider), owning their values, and a reader of attributes.
#pragma once

#include "vendor/veld_pkcs11.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace simtest {

using ByteString = std::vector<std::uint8_t>;

ByteString UlongValue(CK_ULONG value);
ByteString BoolValue(bool value);
ByteString TextValue(const std::string &text);

// A template that owns its values. An entry made with NoValue has a length and no value.
class Template {
 public:
  Template &Add(CK_ATTRIBUTE_TYPE type, ByteString value);
  Template &Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) { return Add(type, UlongValue(value)); }
  Template &Bool(CK_ATTRIBUTE_TYPE type, bool value) { return Add(type, BoolValue(value)); }
  Template &NoValue(CK_ATTRIBUTE_TYPE type, CK_ULONG length);
  Template &Remove(CK_ATTRIBUTE_TYPE type);
  Template &Set(CK_ATTRIBUTE_TYPE type, ByteString value);  // replaces or adds

  CK_ATTRIBUTE *Data();
  CK_ULONG Count() const { return static_cast<CK_ULONG>(entries_.size()); }

 private:
  struct Entry {
    CK_ATTRIBUTE_TYPE type;
    ByteString value;
    bool hasValue;
    CK_ULONG length;
  };
  std::vector<Entry> entries_;
  std::vector<CK_ATTRIBUTE> raw_;
};

// An RSA key made with OpenSSL: modulus most significant byte first, public exponent least
// significant byte first, the private parts most significant byte first.
struct RsaMaterial {
  ByteString modulus;
  ByteString publicExponentLsbFirst;
  std::vector<std::pair<CK_ATTRIBUTE_TYPE, ByteString>> privateParts;
};
RsaMaterial MakeRsaMaterial(int bits = 1024);

// The certificate import's public key: no CKA_KEY_TYPE, CKA_MODULUS_BITS given.
Template ImportedPublicKey(const RsaMaterial &key, const std::string &label);
// A private key with all its material, CKA_SENSITIVE and CKA_EXTRACTABLE as given.
Template ImportedPrivateKey(const RsaMaterial &key, bool sensitive, bool extractable);
// The provider's certificate: no CKA_CERTIFICATE_TYPE, CKA_OBJECT_ID and CKA_EXTRACTABLE.
Template ProviderCertificate(const std::string &label);
// The secret key manager's 14 attributes: the type under CKA_TRV_CREATE_KEY_TYPE.
Template ManagerSecretKey(CK_KEY_TYPE type, std::size_t length);
// A data object with label and value.
Template DataObject(const std::string &label, bool onToken);
// The provider's key-pair templates: CKA_LOCAL given, CKA_MODULUS without value.
Template ProviderPublicKeyPairPart(bool onToken, CK_ULONG bits = 1024);
Template ProviderPrivateKeyPairPart(bool onToken);

// One attribute of an object: the code of a read of it alone, and its bytes.
struct AttributeRead {
  CK_RV rv = CKR_OK;
  ByteString value;
  bool operator==(const AttributeRead &other) const { return rv == other.rv && value == other.value; }
};
AttributeRead ReadAttribute(CK_FUNCTION_LIST &p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                            CK_ATTRIBUTE_TYPE type);

}  // namespace simtest
