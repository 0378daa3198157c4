/*
 * Puts RSA key objects and certificates directly into the token state stored under the test root,
 * then reaches the same token through the module and the provider's router. Both Put paths end in
 * CreateOnToken, a single update of the state store that needs neither session nor login. Key
 * material is cached per ID, so public and private objects put separately still belong together.
 * LogIn keeps one module session open in the fixture, and TearDown closes it before the base
 * fixture goes down.
 */
#include "key_fixture.h"

#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/rsa.h"
#include "simtoken/state_store.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace ksptest {

namespace {

using simtoken::AttributeList;

struct PkeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct X509Free {
  void operator()(X509 *certificate) const { X509_free(certificate); }
};

simtoken::Bytes BytesOf(const std::string &text) { return simtoken::Bytes(text.begin(), text.end()); }

// The ASSERTs stand in a void lambda, as gtest requires; a failed one leaves only the lambda. With
// no token in the slot the function therefore still returns, with handle 0.
CK_OBJECT_HANDLE CreateOnToken(const std::string &root, CK_SLOT_ID slot,
                               const AttributeList &attributes) {
  unsigned long handle = 0;
  simtoken::StateStore(root).Update([&](simtoken::DeviceState &state) {
    simtoken::Reader *reader = simtoken::FindReader(state, slot);
    ASSERT_TRUE(reader && reader->token);
    ASSERT_EQ(simtoken::CreateObject(state, *reader->token, attributes, &handle), CKR_OK);
  });
  return handle;
}

}  // namespace

std::string MakeCertificate(const SubjectEntries &subject, const std::string &email) {
  std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(1024));
  std::unique_ptr<X509, X509Free> certificate(X509_new());
  if (!key || !certificate) throw std::runtime_error("no key or certificate");
  // X.509 versions count from zero: 2 means version 3, which extensions need.
  X509_set_version(certificate.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 0x8123);
  X509_gmtime_adj(X509_getm_notBefore(certificate.get()), 0);
  X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
  X509_set_pubkey(certificate.get(), key.get());
  X509_NAME *name = X509_get_subject_name(certificate.get());
  for (const auto &[field, value] : subject)
    X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(value.c_str()), -1, -1, 0);
  // The subject must be complete here, because OpenSSL copies the name: entries added later would
  // be missing from the issuer.
  X509_set_issuer_name(certificate.get(), name);
  if (!email.empty()) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate.get(), certificate.get(), nullptr, nullptr, 0);
    X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, NID_subject_alt_name,
                                                    ("email:" + email).c_str());
    // The certificate takes a copy, so the extension itself is still ours to free.
    X509_add_ext(certificate.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  // Signing comes last, since the signature covers the names, dates, key and extension set above.
  if (X509_sign(certificate.get(), key.get(), EVP_sha256()) <= 0)
    throw std::runtime_error("cannot sign");
  // A null pointer makes i2d_X509 allocate the buffer, which must go back through OPENSSL_free.
  unsigned char *der = nullptr;
  const int length = i2d_X509(certificate.get(), &der);
  std::string bytes(reinterpret_cast<char *>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

void KeyTest::SetUp() {
  ProviderTest::SetUp();
  EnableLog();
}

// Without a login session_ is 0 and there is nothing to close.
void KeyTest::TearDown() {
  if (module_ && session_) module_->C_CloseSession(session_);
  ProviderTest::TearDown();
}

// Looks the ID up in keys_ and generates a pair only the first time, then uses the half that the
// class selects. Two public objects put under one ID are thus the same key twice.
CK_OBJECT_HANDLE KeyTest::PutKeyObject(CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass,
                                       const IdBytes &id, const std::string &label) {
  auto material = keys_.begin();
  for (; material != keys_.end() && material->first != id; ++material) {
  }
  if (material == keys_.end()) {
    AttributeList publicPart, privatePart;
    // The bytes 01 00 01 are the exponent 65537. EXPECT is used because ASSERT cannot return from
    // a function with a result.
    EXPECT_EQ(simtoken::GenerateRsaKeyPair(1024, {0x01, 0x00, 0x01}, &publicPart, &privatePart),
              CKR_OK);
    keys_.push_back({id, {publicPart, privatePart}});
    // push_back may move the vector's storage, so the iterator is taken afresh.
    material = keys_.end() - 1;
  }
  // Only the private half is marked CKA_PRIVATE, which hides it until the User logs in.
  const bool isPublic = objectClass == CKO_PUBLIC_KEY;
  AttributeList attributes = {
      {CKA_CLASS, simtoken::UlongBytes(objectClass)},
      {CKA_KEY_TYPE, simtoken::UlongBytes(CKK_RSA)},
      {CKA_TOKEN, simtoken::BoolBytes(true)},
      {CKA_PRIVATE, simtoken::BoolBytes(!isPublic)},
      {CKA_ID, simtoken::Bytes(id.begin(), id.end())},
  };
  if (!label.empty()) attributes.push_back({CKA_LABEL, BytesOf(label)});
  if (isPublic) {
    attributes.push_back({CKA_VERIFY, simtoken::BoolBytes(true)});
    attributes.push_back({CKA_ENCRYPT, simtoken::BoolBytes(true)});
  } else {
    attributes.push_back({CKA_SIGN, simtoken::BoolBytes(true)});
    attributes.push_back({CKA_DECRYPT, simtoken::BoolBytes(true)});
  }
  const AttributeList &part = isPublic ? material->second.first : material->second.second;
  attributes.insert(attributes.end(), part.begin(), part.end());
  return CreateOnToken(Root(), slot, attributes);
}

void KeyTest::PutKeyPair(CK_SLOT_ID slot, const IdBytes &id, const std::string &label) {
  PutKeyObject(slot, CKO_PUBLIC_KEY, id, label);
  PutKeyObject(slot, CKO_PRIVATE_KEY, id, label);
}

// The DER is parsed only to obtain the encoded subject; CKA_VALUE keeps the caller's bytes. If
// parsing fails the test is marked failed, but the object is still put, with an empty subject.
CK_OBJECT_HANDLE KeyTest::PutCertificate(CK_SLOT_ID slot, const IdBytes &id, const std::string &der) {
  // d2i_X509 advances the pointer it is given, hence a variable of its own.
  const auto *bytes = reinterpret_cast<const unsigned char *>(der.data());
  std::unique_ptr<X509, X509Free> certificate(d2i_X509(nullptr, &bytes, static_cast<long>(der.size())));
  EXPECT_NE(certificate, nullptr);
  simtoken::Bytes subject;
  if (certificate) {
    unsigned char *encoded = nullptr;
    const int length = i2d_X509_NAME(X509_get_subject_name(certificate.get()), &encoded);
    // A negative error length becomes 0, which gives an empty range.
    subject.assign(encoded, encoded + std::max(length, 0));
    OPENSSL_free(encoded);
  }
  const AttributeList attributes = {
      {CKA_SUBJECT, subject},
      {CKA_CLASS, simtoken::UlongBytes(CKO_CERTIFICATE)},
      {CKA_CERTIFICATE_TYPE, simtoken::UlongBytes(CKC_X_509)},
      {CKA_TOKEN, simtoken::BoolBytes(true)},
      {CKA_ID, simtoken::Bytes(id.begin(), id.end())},
      {CKA_VALUE, BytesOf(der)},
  };
  return CreateOnToken(Root(), slot, attributes);
}

// Reads the state store and not a session, so private objects show up even before a login. A slot
// without reader or token gives an empty list.
std::vector<std::vector<std::pair<unsigned long, std::vector<unsigned char>>>> KeyTest::StoredObjects(
    CK_SLOT_ID slot, CK_OBJECT_CLASS objectClass) const {
  std::vector<std::vector<std::pair<unsigned long, std::vector<unsigned char>>>> objects;
  const simtoken::DeviceState state = simtoken::StateStore(Root()).Read();
  const simtoken::Reader *reader = simtoken::FindReader(state, slot);
  if (!reader || !reader->token) return objects;
  for (const simtoken::TokenObject &object : reader->token->objects) {
    if (simtoken::UlongAttribute(object, CKA_CLASS) != objectClass) continue;
    objects.emplace_back(object.attributes.begin(), object.attributes.end());
  }
  return objects;
}

// The function list is fetched once per test. The module may already be initialized in this
// process, so that answer counts as success too.
CK_FUNCTION_LIST &KeyTest::Module() {
  if (!module_) {
    EXPECT_EQ(ModuleControl<CK_C_GetFunctionList>("C_GetFunctionList")(&module_), CKR_OK);
    const CK_RV rv = module_->C_Initialize(nullptr);
    EXPECT_TRUE(rv == CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED) << rv;
  }
  return *module_;
}

// The session has to stay open, because PKCS#11 ends the login with the last session on the token.
// Call this once per test: session_ holds one session.
void KeyTest::LogIn(CK_SLOT_ID slot) {
  ASSERT_EQ(Module().C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                   &session_),
            CKR_OK);
  std::string pin = simtoken::kFactoryPin;
  ASSERT_EQ(Module().C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(pin.data()),
                             pin.size()),
            CKR_OK);
}

NCRYPT_PROV_HANDLE KeyTest::OpenProviderOk() {
  NCRYPT_PROV_HANDLE handle = 0;
  EXPECT_EQ(Open(handle), ERROR_SUCCESS) << Transcript();
  return handle;
}

// A null state starts a new enumeration; the provider's state is then handed back on each call.
// Names and state are provider buffers and are released with FreeBuffer.
std::vector<std::u16string> KeyTest::EnumerateNames(NCRYPT_PROV_HANDLE provider) {
  std::vector<std::u16string> names;
  void *state = nullptr;
  // The bound stops a provider that never reports the end; a list of more than 100 names would be
  // cut.
  for (int guard = 0; guard < 100; ++guard) {
    NCryptKeyName *name = nullptr;
    const SECURITY_STATUS status = Ksp().EnumKeys(provider, nullptr, &name, &state, 0);
    if (status == NTE_NO_MORE_ITEMS) break;
    EXPECT_EQ(status, ERROR_SUCCESS);
    if (status != ERROR_SUCCESS) break;
    // The text is copied before FreeBuffer releases the record that holds it.
    names.emplace_back(name->pszName);
    EXPECT_EQ(std::u16string(name->pszAlgid), u"RSA");
    EXPECT_EQ(name->dwLegacyKeySpec, 0u);
    EXPECT_EQ(name->dwFlags, 0u);
    EXPECT_EQ(Ksp().FreeBuffer(name), ERROR_SUCCESS);
  }
  if (state) {
    EXPECT_EQ(Ksp().FreeBuffer(state), ERROR_SUCCESS);
  }
  return names;
}

// The handle is zeroed first, so after a failed open a caller can tell that there is nothing to
// free.
SECURITY_STATUS KeyTest::OpenKeyNamed(NCRYPT_PROV_HANDLE provider, const std::u16string &name,
                                      NCRYPT_KEY_HANDLE &key, DWORD legacyKeySpec) {
  key = 0;
  return Ksp().OpenKey(provider, &key, name.c_str(), legacyKeySpec, 0);
}

}  // namespace ksptest
