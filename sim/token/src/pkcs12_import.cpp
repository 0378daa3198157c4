#include "simtoken/pkcs12_import.h"

#include "platform/read_file.h"
#include "simtoken/rsa.h"
#include "simtoken/wipe.h"
#include "vendor/veld_pkcs11.h"

#include "platform/openssl_context.h"

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <optional>

namespace simtoken {
namespace {

struct Pkcs12Deleter { void operator()(PKCS12 *p) const { PKCS12_free(p); } };
struct X509Deleter { void operator()(X509 *p) const { X509_free(p); } };
struct PkeyDeleter { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct ChainDeleter { void operator()(STACK_OF(X509) *p) const { sk_X509_pop_free(p, X509_free); } };

template <class T, class F>
Bytes Der(const T *value, F encode)
{
  // The OpenSSL encoders are called twice: with null for the length, then to write. The second
  // call moves the pointer it is given, hence the separate variable out. A failed length query
  // gives empty bytes.
  int length = encode(value, nullptr);
  if (length <= 0) return {};
  Bytes bytes(static_cast<std::size_t>(length));
  unsigned char *out = bytes.data();
  encode(value, &out);
  return bytes;
}

Bytes Text(const std::string &text) { return Bytes(text.begin(), text.end()); }

// The label the certificate manager shows first: the common name, else the organisation.
std::string SubjectLabel(X509 *certificate)
{
  X509_NAME *subject = X509_get_subject_name(certificate);
  // Tried in this order, with the e-mail address third and a fixed word if none is present. The
  // buffer cuts a label to 255 bytes.
  for (int nid : {NID_commonName, NID_organizationName, NID_pkcs9_emailAddress}) {
    char buffer[256];
    int length = X509_NAME_get_text_by_NID(subject, nid, buffer, sizeof buffer);
    if (length > 0) return std::string(buffer, static_cast<std::size_t>(length));
  }
  return "Certificate";
}

// One ID for the three objects: the SHA-1 of the modulus, as is usual for tokens.
Bytes ObjectId(const AttributeList &publicKey)
{
  for (const auto &[type, value] : publicKey) {
    if (type != CKA_MODULUS) continue;
    Bytes id(20);
    std::size_t length = 0;
    OSSL_LIB_CTX *context = platform::OpenSslContext();
    if (!context || EVP_Q_digest(context, "SHA1", nullptr, value.data(), value.size(), id.data(), &length) != 1 ||
        length != id.size())
      return {};
    return id;
  }
  return {};
}

void AddCommon(AttributeList &list, unsigned long objectClass, const Bytes &id, const std::string &label)
{
  list.push_back({CKA_CLASS, UlongBytes(objectClass)});
  list.push_back({CKA_TOKEN, BoolBytes(true)});
  list.push_back({CKA_ID, id});
  list.push_back({CKA_LABEL, Text(label)});
}

CK_RV Parse(PKCS12 *p12, const std::string &password, Pkcs12Objects *objects)
{
  EVP_PKEY *rawKey = nullptr;
  X509 *rawCertificate = nullptr;
  STACK_OF(X509) *rawChain = nullptr;
  if (PKCS12_parse(p12, password.c_str(), &rawKey, &rawCertificate, &rawChain) != 1)
    return CKR_TRV_CERT_DATA_INVALID;
  std::unique_ptr<EVP_PKEY, PkeyDeleter> key(rawKey);
  std::unique_ptr<X509, X509Deleter> certificate(rawCertificate);
  std::unique_ptr<STACK_OF(X509), ChainDeleter> chain(rawChain);
  if (!certificate && sk_X509_num(chain.get()) <= 0) return CKR_TRV_CERT_NOT_FOUND;
  if (!key) return CKR_TRV_PRIVATE_KEY_NOT_FOUND;
  if (!certificate) return CKR_TRV_CERT_NOT_FOUND;  // none belongs to the key
  AttributeList publicPart;
  AttributeList privatePart;
  if (RsaKeyAttributes(key.get(), &publicPart, &privatePart) != CKR_OK) return CKR_TRV_CERT_DATA_INVALID;
  const Bytes id = ObjectId(publicPart);
  if (id.empty()) {
    for (auto &entry : privatePart) Wipe(entry.second);
    return CKR_FUNCTION_FAILED;
  }
  const std::string label = SubjectLabel(certificate.get());

  AddCommon(objects->certificate, CKO_CERTIFICATE, id, label);
  objects->certificate.push_back({CKA_CERTIFICATE_TYPE, UlongBytes(CKC_X_509)});
  objects->certificate.push_back({CKA_SUBJECT, Der(X509_get_subject_name(certificate.get()), i2d_X509_NAME)});
  objects->certificate.push_back({CKA_ISSUER, Der(X509_get_issuer_name(certificate.get()), i2d_X509_NAME)});
  objects->certificate.push_back({CKA_SERIAL_NUMBER, Der(X509_get0_serialNumber(certificate.get()), i2d_ASN1_INTEGER)});
  objects->certificate.push_back({CKA_VALUE, Der(certificate.get(), i2d_X509)});

  AddCommon(objects->publicKey, CKO_PUBLIC_KEY, id, label);
  for (unsigned long usage : {CKA_VERIFY, CKA_ENCRYPT}) objects->publicKey.push_back({usage, BoolBytes(true)});
  objects->publicKey.insert(objects->publicKey.end(), publicPart.begin(), publicPart.end());

  AddCommon(objects->privateKey, CKO_PRIVATE_KEY, id, label);
  objects->privateKey.push_back({CKA_PRIVATE, BoolBytes(true)});
  for (unsigned long usage : {CKA_SIGN, CKA_DECRYPT}) objects->privateKey.push_back({usage, BoolBytes(true)});
  objects->privateKey.insert(objects->privateKey.end(), privatePart.begin(), privatePart.end());
  for (auto &entry : privatePart) Wipe(entry.second);
  return CKR_OK;
}

}  // namespace

// The list holds the private exponent and the primes, so the values are overwritten before their
// memory is released.
Pkcs12Objects::~Pkcs12Objects()
{
  for (auto &entry : privateKey) Wipe(entry.second);
}

CK_RV ReadPkcs12(const std::string &path, const std::string &password, Pkcs12Objects *objects,
                 std::string *problem)
{
  std::optional<std::string> content;
  try {
    content = platform::ReadRegularFile(path, kMostPkcs12Bytes);
  } catch (const platform::FileReadError &error) {
    if (problem) *problem = error.what();
    return CKR_TRV_CANNOT_OPEN_FILE;
  }
  if (!content) {
    if (problem) *problem = path + ": does not exist";
    return CKR_TRV_CANNOT_OPEN_FILE;
  }
  static_assert(kMostPkcs12Bytes <= LONG_MAX, "d2i takes a long length");
  // Read into a PKCS12 made with the module's context, so that its MAC, its decryption and
  // the key it holds are OpenSSL's of that context. A failed decoding frees it and clears the
  // pointer.
  OSSL_LIB_CTX *context = platform::OpenSslContext();
  PKCS12 *fresh = context ? PKCS12_init_ex(NID_pkcs7_data, context, nullptr) : nullptr;
  if (!fresh) {
    Wipe(*content);
    return CKR_HOST_MEMORY;
  }
  const unsigned char *cursor = reinterpret_cast<const unsigned char *>(content->data());
  std::unique_ptr<PKCS12, Pkcs12Deleter> p12(d2i_PKCS12(&fresh, &cursor, static_cast<long>(content->size())));
  Wipe(*content);
  if (!p12) {
    PKCS12_free(fresh);
    return CKR_DATA_INVALID;
  }
  // An empty password may have been made as "no password" or as "".
  const char *mac = password.empty() && PKCS12_verify_mac(p12.get(), nullptr, 0) == 1 ? nullptr : password.c_str();
  if (mac && PKCS12_verify_mac(p12.get(), mac, static_cast<int>(password.size())) != 1) return CKR_PIN_INCORRECT;
  return Parse(p12.get(), password, objects);
}

CK_RV StorePkcs12(DeviceState &state, Token &token, const Pkcs12Objects &objects, const ObjectView &alsoInUse)
{
  const std::size_t before = token.objects.size();
  unsigned long handle = 0;
  // Each object is in the token before the next is created, so the two keys receive different
  // indexes.
  for (const AttributeList *list : {&objects.certificate, &objects.publicKey, &objects.privateKey}) {
    CK_RV rv = CreateObject(state, token, *list, &handle, Origin::Created, alsoInUse);
    if (rv != CKR_OK) {
      // CreateObject appends at the end, so cutting back to the old size removes just what this
      // call added. The handle numbers already drawn are not given back.
      token.objects.resize(before);  // none of the three stays
      return rv;
    }
  }
  return CKR_OK;
}

}  // namespace simtoken
