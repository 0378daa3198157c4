/*
 * Builds the attribute templates that the tests send to the module, makes RSA keys for them with
 * OpenSSL, and reads attributes back. The builders chain calls on a Template, which keeps each
 * value in its own storage; the array of pointers the C interface wants is made when Data() is
 * called. A test usually takes a builder's result, alters it with Set, Remove or Add, and hands it
 * over. Key numbers pass from OpenSSL through RsaMaterial into the templates, and the public
 * exponent changes its byte order on the way.
 */
#include "object_templates.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace simtest {
namespace {

// Gives one number of the key, most significant byte first and without leading zeros, so 65537
// takes 3 bytes and a part whose top byte is zero comes out shorter than its usual size. A part
// the key does not have raises an exception.
ByteString BignumBytes(const EVP_PKEY *key, const char *name)
{
  // Must be null on entry: OpenSSL then allocates the number and this function has to free it. It
  // may be a private part, so it is cleared before it is freed.
  BIGNUM *raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) throw std::runtime_error(std::string("no RSA part ") + name);
  ByteString bytes(static_cast<std::size_t>(BN_num_bytes(raw)));
  BN_bn2bin(raw, bytes.data());
  BN_clear_free(raw);
  return bytes;
}

}  // namespace

// Copies the number as it lies in memory, in the width and byte order of the host, which is how
// the interface passes a CK_ULONG.
ByteString UlongValue(CK_ULONG value)
{
  ByteString bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

ByteString BoolValue(bool value) { return ByteString{static_cast<std::uint8_t>(value ? CK_TRUE : CK_FALSE)}; }

// Adds no terminating zero. ProviderCertificate appends one itself.
ByteString TextValue(const std::string &text) { return ByteString(text.begin(), text.end()); }

// Does not look for an earlier entry, so a type can be given twice. The tests need this for
// conflicting templates.
Template &Template::Add(CK_ATTRIBUTE_TYPE type, ByteString value)
{
  // Taken before the value is moved into the entry, as its size is not reliable afterwards.
  CK_ULONG length = static_cast<CK_ULONG>(value.size());
  entries_.push_back({type, std::move(value), true, length});
  return *this;
}

Template &Template::NoValue(CK_ATTRIBUTE_TYPE type, CK_ULONG length)
{
  entries_.push_back({type, {}, false, length});
  return *this;
}

// Drops every entry of the type and does nothing if there is none.
Template &Template::Remove(CK_ATTRIBUTE_TYPE type)
{
  entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](const Entry &e) { return e.type == type; }),
                 entries_.end());
  return *this;
}

// The new entry goes to the end, so replacing a value also changes its place in the template.
Template &Template::Set(CK_ATTRIBUTE_TYPE type, ByteString value)
{
  Remove(type);
  return Add(type, std::move(value));
}

// The array is rebuilt on each call and points into the entries. It is valid until the template is
// changed or destroyed. An empty value becomes a null pointer with length 0, an entry from NoValue
// a null pointer with the length it was given.
CK_ATTRIBUTE *Template::Data()
{
  raw_.clear();
  for (auto &entry : entries_)
    raw_.push_back({entry.type, entry.hasValue && !entry.value.empty() ? entry.value.data() : nullptr,
                    entry.length});
  return raw_.data();
}

RsaMaterial MakeRsaMaterial(int bits)
{
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY *raw = nullptr;
  // The chain stops at the first failure, so a null context is not used and raw stays null until a
  // key exists.
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw std::runtime_error("RSA key generation failed");
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, EVP_PKEY_free);
  RsaMaterial material;
  material.modulus = BignumBytes(key.get(), OSSL_PKEY_PARAM_RSA_N);
  material.publicExponentLsbFirst = BignumBytes(key.get(), OSSL_PKEY_PARAM_RSA_E);
  // OpenSSL's number arrives most significant byte first and the callers send it the other way
  // round. For 65537 the bytes 01 00 01 are the same in both orders; for other exponents the step
  // matters.
  std::reverse(material.publicExponentLsbFirst.begin(), material.publicExponentLsbFirst.end());
  // The private exponent has to stay first, because a test takes it with front().
  const std::pair<CK_ATTRIBUTE_TYPE, const char *> parts[] = {
      {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},   {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
      {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},      {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
      {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2}, {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
  for (const auto &[type, name] : parts) material.privateParts.push_back({type, BignumBytes(key.get(), name)});
  return material;
}

Template ImportedPublicKey(const RsaMaterial &key, const std::string &label)
{
  Template t;
  // The id is the same 20 bytes as in ImportedPrivateKey, so the two templates look like one pair.
  // The bit count follows from the modulus: 8 * 128 = 1024.
  t.Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Add(CKA_ID, ByteString(20, 0x1D)).Bool(CKA_ENCRYPT, true)
      .Bool(CKA_VERIFY, true).Bool(CKA_WRAP, true).Bool(CKA_PRIVATE, true).Bool(CKA_VERIFY_RECOVER, true)
      .Add(CKA_PUBLIC_EXPONENT, key.publicExponentLsbFirst).Add(CKA_MODULUS, key.modulus)
      .Ulong(CKA_MODULUS_BITS, 8 * key.modulus.size()).Add(CKA_LABEL, TextValue(label)).Bool(CKA_TOKEN, true);
  return t;
}

Template ImportedPrivateKey(const RsaMaterial &key, bool sensitive, bool extractable)
{
  Template t;
  t.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Bool(CKA_TOKEN, true).Bool(CKA_PRIVATE, true).Bool(CKA_SIGN, true)
      .Bool(CKA_DECRYPT, true).Bool(CKA_SENSITIVE, sensitive).Bool(CKA_EXTRACTABLE, extractable)
      .Add(CKA_ID, ByteString(20, 0x1D)).Add(CKA_MODULUS, key.modulus)
      .Add(CKA_PUBLIC_EXPONENT, key.publicExponentLsbFirst);
  for (const auto &[type, value] : key.privateParts) t.Add(type, value);
  return t;
}

Template ProviderCertificate(const std::string &label)
{
  ByteString name = TextValue(label);
  // The zero is part of the label and counts in its length: "cert" is sent as 5 bytes.
  name.push_back(0);
  Template t;
  t.Ulong(CKA_CLASS, CKO_CERTIFICATE).Bool(CKA_TOKEN, true).Add(CKA_LABEL, name)
      .Add(CKA_VALUE, ByteString{0x30, 0x03, 0x02, 0x01, 0x07}).Bool(CKA_PRIVATE, false).Bool(CKA_MODIFIABLE, true)
      .Bool(CKA_EXTRACTABLE, true).Add(CKA_ID, ByteString(20, 0x2E)).Add(CKA_OBJECT_ID, ByteString(20, 0x2E))
      .Add(CKA_ISSUER, ByteString{0x30, 0x00, 0x00}).Add(CKA_SERIAL_NUMBER, ByteString{0x07})
      .Add(CKA_SUBJECT, ByteString{0x30, 0x00, 0x00});
  return t;
}

Template ManagerSecretKey(CK_KEY_TYPE type, std::size_t length)
{
  // A fixed field of 32 bytes, 6 letters and 26 zeros, all of which are sent.
  ByteString label(32, 0);
  std::memcpy(label.data(), "secret", 6);
  Template t;
  t.Add(CKA_LABEL, label).Add(CKA_ID, ByteString{0x0A, 0x0B}).Bool(CKA_DERIVE, false).Bool(CKA_ENCRYPT, true)
      .Bool(CKA_DECRYPT, true).Bool(CKA_SIGN, false).Bool(CKA_VERIFY, false).Bool(CKA_WRAP, false)
      .Bool(CKA_UNWRAP, false).Bool(CKA_MODIFIABLE, true).Ulong(CKA_TRV_CREATE_KEY_TYPE, type)
      .Add(CKA_VALUE, ByteString(length, 0x5A)).Bool(CKA_TOKEN, true).Ulong(CKA_CLASS, CKO_SECRET_KEY);
  return t;
}

Template DataObject(const std::string &label, bool onToken)
{
  Template t;
  // The memory test counts on the value being 3 bytes long.
  t.Ulong(CKA_CLASS, CKO_DATA).Bool(CKA_TOKEN, onToken).Bool(CKA_PRIVATE, false).Add(CKA_LABEL, TextValue(label))
      .Add(CKA_APPLICATION, TextValue("tests")).Add(CKA_VALUE, ByteString{1, 2, 3});
  return t;
}

Template ProviderPublicKeyPairPart(bool onToken, CK_ULONG bits)
{
  Template t;
  // bits sets both the bit count and the length of the missing modulus, so they agree: 1024 gives
  // 128 bytes.
  t.Ulong(CKA_CLASS, CKO_PUBLIC_KEY).Bool(CKA_MODIFIABLE, true).Ulong(CKA_KEY_TYPE, CKK_RSA).Bool(CKA_DERIVE, false)
      .Bool(CKA_LOCAL, false).Bool(CKA_TOKEN, onToken).NoValue(CKA_MODULUS, bits / 8).Ulong(CKA_MODULUS_BITS, bits)
      .Add(CKA_PUBLIC_EXPONENT, ByteString{0x01, 0x00, 0x01}).Bool(CKA_ENCRYPT, true).Bool(CKA_VERIFY, true)
      .Bool(CKA_VERIFY_RECOVER, false).Bool(CKA_WRAP, false).Add(CKA_ID, ByteString(20, 0x3F))
      .Add(CKA_LABEL, TextValue("pair"));
  return t;
}

Template ProviderPrivateKeyPairPart(bool onToken)
{
  Template t;
  // CKA_EXTRACTABLE is left out. The history test relies on this and adds it where it wants an
  // extractable key.
  t.Ulong(CKA_CLASS, CKO_PRIVATE_KEY).Bool(CKA_MODIFIABLE, true).Bool(CKA_PRIVATE, true).Bool(CKA_TOKEN, onToken)
      .Bool(CKA_SENSITIVE, true).Bool(CKA_DERIVE, false).Bool(CKA_LOCAL, false).Bool(CKA_DECRYPT, true)
      .Bool(CKA_SIGN, true).Bool(CKA_SIGN_RECOVER, false).Bool(CKA_UNWRAP, false).Add(CKA_ID, ByteString(20, 0x3F))
      .Add(CKA_LABEL, TextValue("pair"));
  return t;
}

// Asks twice: with a null pointer for the length, then with a buffer of that size. A refusal of
// the first call is returned with an empty value.
AttributeRead ReadAttribute(CK_FUNCTION_LIST &p11, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                            CK_ATTRIBUTE_TYPE type)
{
  AttributeRead read;
  CK_ATTRIBUTE query = {type, nullptr, 0};
  read.rv = p11.C_GetAttributeValue(session, object, &query, 1);
  if (read.rv != CKR_OK) return read;
  read.value.resize(query.ulValueLen);
  query.pValue = read.value.empty() ? nullptr : read.value.data();
  // An empty attribute is a success without bytes. There is nothing to fetch, so the second call
  // is left out.
  if (read.value.empty()) return read;
  read.rv = p11.C_GetAttributeValue(session, object, &query, 1);
  return read;
}

}  // namespace simtest
