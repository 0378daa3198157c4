#include "simtoken/rsa.h"

#include "simtoken/wipe.h"

#include "platform/openssl_context.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <memory>

namespace simtoken {
namespace {

struct PkeyDeleter { void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); } };
struct CtxDeleter { void operator()(EVP_PKEY_CTX *p) const { EVP_PKEY_CTX_free(p); } };
// Uses the clearing variant because private exponents and primes pass through this type too.
struct BnDeleter { void operator()(BIGNUM *p) const { BN_clear_free(p); } };
struct BuildDeleter { void operator()(OSSL_PARAM_BLD *p) const { OSSL_PARAM_BLD_free(p); } };
struct ParamsDeleter { void operator()(OSSL_PARAM *p) const { OSSL_PARAM_free(p); } };
using Pkey = std::unique_ptr<EVP_PKEY, PkeyDeleter>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, CtxDeleter>;
using Bignum = std::unique_ptr<BIGNUM, BnDeleter>;

// PKCS #1 v1.5 padding takes three fixed bytes and at least eight filler bytes, so a 256-byte
// modulus leaves room for 245 bytes of data.
constexpr std::size_t kPkcs1Overhead = 11;

// RSA by its OID: the names "RSA" and "rsaEncryption" OpenSSL first looks up among the
// engines a host made the default (which would take the key and fail), the OID only among
// the providers of the module's own context.
constexpr const char *kRsaAlgorithm = "1.2.840.113549.1.1.1";

// A context for a new key of the module's own OpenSSL.
PkeyCtx NewKeyContext()
{
  OSSL_LIB_CTX *context = platform::OpenSslContext();
  return PkeyCtx(context ? EVP_PKEY_CTX_new_from_name(context, kRsaAlgorithm, nullptr) : nullptr);
}

// A context for an operation with a key made by the module's own OpenSSL.
PkeyCtx KeyOperationContext(EVP_PKEY *key)
{
  OSSL_LIB_CTX *context = platform::OpenSslContext();
  return PkeyCtx(context ? EVP_PKEY_CTX_new_from_pkey(context, key, nullptr) : nullptr);
}

// The private parts: attribute and OpenSSL parameter name.
const std::pair<unsigned long, const char *> kPrivateParts[] = {
    {CKA_PRIVATE_EXPONENT, OSSL_PKEY_PARAM_RSA_D},        {CKA_PRIME_1, OSSL_PKEY_PARAM_RSA_FACTOR1},
    {CKA_PRIME_2, OSSL_PKEY_PARAM_RSA_FACTOR2},           {CKA_EXPONENT_1, OSSL_PKEY_PARAM_RSA_EXPONENT1},
    {CKA_EXPONENT_2, OSSL_PKEY_PARAM_RSA_EXPONENT2},      {CKA_COEFFICIENT, OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};

// Takes a copy, so the caller's bytes keep their order. The common exponent 65537 is 01 00 01 both
// ways and will not reveal a forgotten reversal.
Bytes Reversed(Bytes bytes)
{
  std::reverse(bytes.begin(), bytes.end());
  return bytes;
}

Bignum ToBignum(const Bytes &bigEndian)
{
  return Bignum(BN_bin2bn(bigEndian.data(), static_cast<int>(bigEndian.size()), nullptr));
}

// The result has no leading zero bytes. Empty bytes mean that the key lacks the parameter;
// RsaKeyAttributes relies on this for the private parts.
Bytes BignumParam(const EVP_PKEY *key, const char *name)
{
  BIGNUM *raw = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &raw) != 1) return {};
  Bignum value(raw);
  Bytes bytes(static_cast<std::size_t>(BN_num_bytes(value.get())));
  BN_bn2bin(value.get(), bytes.data());
  return bytes;
}

// Treats an empty value like a missing one, so callers need a single null test. The pointer refers
// into the key object.
const Bytes *Attribute(const TokenObject &key, unsigned long type)
{
  auto it = key.attributes.find(type);
  return it == key.attributes.end() || it->second.empty() ? nullptr : &it->second;
}

// The key object's material as an OpenSSL key; null when it has none.
Pkey LoadKey(const TokenObject &key, bool withPrivate)
{
  const Bytes *modulus = Attribute(key, CKA_MODULUS);
  const Bytes *exponent = Attribute(key, CKA_PUBLIC_EXPONENT);
  if (!modulus || !exponent) return nullptr;
  std::unique_ptr<OSSL_PARAM_BLD, BuildDeleter> build(OSSL_PARAM_BLD_new());
  std::vector<Bignum> numbers;
  auto push = [&](const char *name, const Bytes &bigEndian) {
    numbers.push_back(ToBignum(bigEndian));
    return numbers.back() && OSSL_PARAM_BLD_push_BN(build.get(), name, numbers.back().get()) == 1;
  };
  if (!build || !push(OSSL_PKEY_PARAM_RSA_N, *modulus) || !push(OSSL_PKEY_PARAM_RSA_E, Reversed(*exponent)))
    return nullptr;
  if (withPrivate) {
    if (!Attribute(key, CKA_PRIVATE_EXPONENT)) return nullptr;
    for (const auto &[type, name] : kPrivateParts) {
      const Bytes *part = Attribute(key, type);  // without the CRT parts OpenSSL works with d alone
      if (part && !push(name, *part)) return nullptr;
    }
  }
  std::unique_ptr<OSSL_PARAM, ParamsDeleter> params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtx ctx = NewKeyContext();
  EVP_PKEY *raw = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &raw, withPrivate ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    return nullptr;
  return Pkey(raw);
}

using InitFunction = int (*)(EVP_PKEY_CTX *);
using RunFunction = int (*)(EVP_PKEY_CTX *, unsigned char *, size_t *, const unsigned char *, size_t);

// One PKCS #1 v1.5 operation of OpenSSL with its output sized by a length query first.
bool RunPkcs1(EVP_PKEY *key, InitFunction init, RunFunction run, const Bytes &input, Bytes *output)
{
  PkeyCtx ctx = KeyOperationContext(key);
  std::size_t length = 0;
  if (!ctx || init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      run(ctx.get(), nullptr, &length, input.data(), input.size()) != 1)
    return false;
  output->assign(length, 0);
  if (run(ctx.get(), output->data(), &length, input.data(), input.size()) != 1) {
    Wipe(*output);
    return false;
  }
  output->resize(length);
  return true;
}

}  // namespace

CK_RV GenerateRsaKeyPair(unsigned long modulusBits, const Bytes &exponentLsbFirst,
                         AttributeList *publicPart, AttributeList *privatePart)
{
  if (modulusBits < kMinRsaBits || modulusBits > kMaxRsaBits || modulusBits % 8 != 0) return CKR_KEY_SIZE_RANGE;
  Bignum exponent = ToBignum(Reversed(exponentLsbFirst));
  if (!exponent || !BN_is_odd(exponent.get()) || BN_cmp(exponent.get(), BN_value_one()) <= 0)
    return CKR_ATTRIBUTE_VALUE_INVALID;
  PkeyCtx ctx = NewKeyContext();
  EVP_PKEY *raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), static_cast<int>(modulusBits)) != 1 ||
      EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), exponent.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    return CKR_FUNCTION_FAILED;
  Pkey key(raw);
  return RsaKeyAttributes(key.get(), publicPart, privatePart);
}

// Collects everything first and touches the caller's lists only once all private parts are
// present. Modulus, public exponent and bit count go into both lists, since LoadKey needs the
// first two for private keys as well. The caller's private list then holds secrets that the caller
// has to wipe.
CK_RV RsaKeyAttributes(const EVP_PKEY *key, AttributeList *publicPart, AttributeList *privatePart)
{
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return CKR_KEY_TYPE_INCONSISTENT;
  Bytes modulus = BignumParam(key, OSSL_PKEY_PARAM_RSA_N);
  Bytes publicExponent = Reversed(BignumParam(key, OSSL_PKEY_PARAM_RSA_E));
  AttributeList privateParts;
  for (const auto &[type, name] : kPrivateParts) {
    privateParts.push_back({type, BignumParam(key, name)});
    if (privateParts.back().second.empty()) return CKR_KEY_TYPE_INCONSISTENT;
  }
  // This is the exact bit count, which RsaKeyRules accepts beside the rounded one.
  const Bytes bits = UlongBytes(static_cast<unsigned long>(EVP_PKEY_get_bits(key)));
  for (AttributeList *part : {publicPart, privatePart}) {
    part->push_back({CKA_MODULUS, modulus});
    part->push_back({CKA_PUBLIC_EXPONENT, publicExponent});
    part->push_back({CKA_MODULUS_BITS, bits});
  }
  privatePart->insert(privatePart->end(), privateParts.begin(), privateParts.end());
  for (auto &entry : privateParts) Wipe(entry.second);
  return CKR_OK;
}

// A modulus stored as 257 bytes with a leading 00 gives 256, the length that signatures and
// encrypted blocks must have. A missing or all-zero modulus gives 0.
std::size_t RsaModulusSize(const TokenObject &key)
{
  const Bytes *modulus = Attribute(key, CKA_MODULUS);
  if (!modulus) return 0;
  auto first = std::find_if(modulus->begin(), modulus->end(), [](std::uint8_t b) { return b != 0; });
  return static_cast<std::size_t>(modulus->end() - first);  // a DER sign byte does not count
}

// Returns null if the object lacks the needed parts or OpenSSL refuses them. The release hands the
// OpenSSL key to the RsaKey, whose destructor frees it.
std::unique_ptr<RsaKey> RsaKey::Load(const TokenObject &object, bool withPrivate)
{
  Pkey key = LoadKey(object, withPrivate);
  if (!key) return nullptr;
  return std::unique_ptr<RsaKey>(new RsaKey(key.release(), RsaModulusSize(object)));
}

RsaKey::~RsaKey() { EVP_PKEY_free(key_); }

// Pads and signs the data exactly as given: no digest is set, so a caller who wants a hash signed
// must pass the encoded hash.
CK_RV RsaKey::Sign(const Bytes &data, Bytes *signature) const
{
  if (data.size() + kPkcs1Overhead > modulusSize_) return CKR_DATA_LEN_RANGE;
  return RunPkcs1(key_, EVP_PKEY_sign_init, EVP_PKEY_sign, data, signature) ? CKR_OK : CKR_FUNCTION_FAILED;
}

CK_RV RsaKey::Verify(const Bytes &data, const Bytes &signature) const
{
  if (signature.size() != modulusSize_) return CKR_SIGNATURE_LEN_RANGE;
  PkeyCtx ctx = KeyOperationContext(key_);
  if (!ctx || EVP_PKEY_verify_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1)
    return CKR_FUNCTION_FAILED;
  return EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), data.data(), data.size()) == 1
             ? CKR_OK
             : CKR_SIGNATURE_INVALID;
}

CK_RV RsaKey::Encrypt(const Bytes &data, Bytes *encrypted) const
{
  if (data.size() + kPkcs1Overhead > modulusSize_) return CKR_DATA_LEN_RANGE;
  return RunPkcs1(key_, EVP_PKEY_encrypt_init, EVP_PKEY_encrypt, data, encrypted) ? CKR_OK : CKR_FUNCTION_FAILED;
}

// An encrypted block is as long as the modulus, so another length is refused with its own code
// before OpenSSL is called.
CK_RV RsaKey::Decrypt(const Bytes &encrypted, Bytes *data) const
{
  if (encrypted.size() != modulusSize_) return CKR_ENCRYPTED_DATA_LEN_RANGE;
  return RunPkcs1(key_, EVP_PKEY_decrypt_init, EVP_PKEY_decrypt, encrypted, data) ? CKR_OK
                                                                                 : CKR_ENCRYPTED_DATA_INVALID;
}

// Builds the OpenSSL key afresh on each call; for several operations with one key, hold an RsaKey
// instead. If loading fails, the output is left untouched.
CK_RV RsaSign(const TokenObject &privateKey, const Bytes &data, Bytes *signature)
{
  auto key = RsaKey::Load(privateKey, true);
  return key ? key->Sign(data, signature) : CKR_KEY_TYPE_INCONSISTENT;
}

// The public parts are enough here, so a private key object, which carries them too, would also
// load.
CK_RV RsaVerify(const TokenObject &publicKey, const Bytes &data, const Bytes &signature)
{
  auto key = RsaKey::Load(publicKey, false);
  return key ? key->Verify(data, signature) : CKR_KEY_TYPE_INCONSISTENT;
}

CK_RV RsaEncrypt(const TokenObject &publicKey, const Bytes &data, Bytes *encrypted)
{
  auto key = RsaKey::Load(publicKey, false);
  return key ? key->Encrypt(data, encrypted) : CKR_KEY_TYPE_INCONSISTENT;
}

CK_RV RsaDecrypt(const TokenObject &privateKey, const Bytes &encrypted, Bytes *data)
{
  auto key = RsaKey::Load(privateKey, true);
  return key ? key->Decrypt(encrypted, data) : CKR_KEY_TYPE_INCONSISTENT;
}

}  // namespace simtoken
