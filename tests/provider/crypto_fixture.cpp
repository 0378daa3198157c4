/*
 * Moves RSA keys, hashes, signatures and ciphertexts between the key storage provider and OpenSSL,
 * so that tests can check one against the other. A public blob exported through the provider is
 * turned into an OpenSSL key, which then verifies or encrypts, while OpenSSL keys are written out
 * as blobs in the same layout. The fixture opens one provider handle in SetUp, and its helpers for
 * creating, exporting and signing all work on that handle until TearDown frees it.
 */
#include "crypto_fixture.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstring>

#include "simtoken/devices.h"

namespace ksptest {

namespace {

using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)>;
using BnPtr = std::unique_ptr<BIGNUM, void (*)(BIGNUM *)>;

// Writes the low four bytes, least significant first, as the blob header needs on any host: 2048
// becomes 00 08 00 00.
void PutUlong(Bytes &out, unsigned long value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// With width 0 the number takes its minimal length, so 65537 is the three bytes 01 00 01. Another
// width pads with zeros on the left. A parameter the key lacks gives an empty result.
Bytes BigEndian(const EVP_PKEY *key, const char *name, std::size_t width = 0) {
  BIGNUM *number = nullptr;
  if (!EVP_PKEY_get_bn_param(key, name, &number)) return {};
  // OpenSSL allocated the number because the pointer passed in was null, so it has to be freed
  // here.
  BnPtr owned(number, BN_free);
  Bytes bytes(width ? width : static_cast<std::size_t>(BN_num_bytes(number)));
  BN_bn2binpad(number, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

}  // namespace

Bytes Digest(const EVP_MD *md, const std::string &text) {
  // Sized for the longest digest, then cut to the length that was really written.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &length, md, nullptr);
  out.resize(length);
  return out;
}

PkeyPtr KeyFromPublicBlob(const Bytes &blob) {
  PkeyPtr none(nullptr, EVP_PKEY_free);
  if (blob.size() < 24) return none;
  ULONG header[6];
  std::memcpy(header, blob.data(), sizeof header);
  // The header is six 32-bit fields, 24 bytes, with the exponent length in the third and the
  // modulus length in the fourth. The total must match exactly: a 2048-bit key with exponent 65537
  // takes 24 + 3 + 256 = 283 bytes. This check also keeps the two reads below inside the blob.
  if (header[0] != BCRYPT_RSAPUBLIC_MAGIC || blob.size() != 24 + header[2] + header[3]) return none;
  BnPtr e(BN_bin2bn(blob.data() + 24, static_cast<int>(header[2]), nullptr), BN_free);
  BnPtr n(BN_bin2bn(blob.data() + 24 + header[2], static_cast<int>(header[3]), nullptr), BN_free);
  std::unique_ptr<OSSL_PARAM_BLD, void (*)(OSSL_PARAM_BLD *)> build(OSSL_PARAM_BLD_new(),
                                                                    OSSL_PARAM_BLD_free);
  // The builder keeps only references to the numbers until the parameters are made from it, so e
  // and n must live at least that long.
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
  OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
  std::unique_ptr<OSSL_PARAM, void (*)(OSSL_PARAM *)> params(OSSL_PARAM_BLD_to_param(build.get()),
                                                             OSSL_PARAM_free);
  CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY *key = nullptr;
  if (EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
    return none;
  return PkeyPtr(key, EVP_PKEY_free);
}

// The key pointer stays null unless generation succeeds, so callers can test the result. OpenSSL
// does not take over the exponent, which is freed here.
PkeyPtr NewRsaKey(int bits, unsigned long exponent) {
  CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  BnPtr e(BN_new(), BN_free);
  BN_set_word(e.get(), exponent);
  EVP_PKEY *key = nullptr;
  EVP_PKEY_keygen_init(ctx.get());
  EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), bits);
  EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx.get(), e.get());
  EVP_PKEY_keygen(ctx.get(), &key);
  return PkeyPtr(key, EVP_PKEY_free);
}

// Modulus and primes get fixed widths, so leading zero bytes are kept: for 2048 bits that is 256
// bytes for n and 128 for each prime. Without primes p and q stay empty, which writes zero lengths
// and adds no bytes.
Bytes BlobOf(const EVP_PKEY *key, bool withPrimes) {
  const int bits = EVP_PKEY_get_bits(key);
  const Bytes e = BigEndian(key, OSSL_PKEY_PARAM_RSA_E);
  const Bytes n = BigEndian(key, OSSL_PKEY_PARAM_RSA_N, bits / 8);
  Bytes p, q;
  if (withPrimes) {
    p = BigEndian(key, OSSL_PKEY_PARAM_RSA_FACTOR1, bits / 16);
    q = BigEndian(key, OSSL_PKEY_PARAM_RSA_FACTOR2, bits / 16);
  }
  Bytes blob;
  PutUlong(blob, withPrimes ? BCRYPT_RSAPRIVATE_MAGIC : BCRYPT_RSAPUBLIC_MAGIC);
  PutUlong(blob, static_cast<unsigned long>(bits));
  PutUlong(blob, e.size());
  PutUlong(blob, n.size());
  PutUlong(blob, p.size());
  PutUlong(blob, q.size());
  // The reader of a blob finds each number by adding up the lengths before it, so this order is
  // part of the format.
  for (const Bytes *part : std::initializer_list<const Bytes *>{&e, &n, &p, &q}) blob.insert(blob.end(), part->begin(), part->end());
  return blob;
}

// The hash is taken as it is and not hashed again; md only names the algorithm inside the padding
// and fixes the expected hash length. Only 1 means a match, since 0 and negative results are both
// failures.
bool OpensslVerify(EVP_PKEY *key, const EVP_MD *md, const Bytes &hash, const Bytes &signature) {
  CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  return EVP_PKEY_verify_init(ctx.get()) > 0 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
         EVP_PKEY_CTX_set_signature_md(ctx.get(), md) > 0 &&
         EVP_PKEY_verify(ctx.get(), signature.data(), signature.size(), hash.data(), hash.size()) == 1;
}

Bytes OpensslEncrypt(EVP_PKEY *key, const Bytes &data) {
  CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  std::size_t length = 0;
  if (EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &length, data.data(), data.size()) <= 0)
    return {};
  // The first call, without an output buffer, only gave an upper bound for the size.
  Bytes out(length);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &length, data.data(), data.size()) <= 0) return {};
  out.resize(length);
  return out;
}

Bytes OpensslDecrypt(EVP_PKEY *key, const Bytes &data) {
  CtxPtr ctx(EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
  std::size_t length = 0;
  if (EVP_PKEY_decrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) <= 0 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &length, data.data(), data.size()) <= 0)
    return {};
  Bytes out(length);
  if (EVP_PKEY_decrypt(ctx.get(), out.data(), &length, data.data(), data.size()) <= 0) return {};
  // The bound was as long as the modulus, while the plaintext is shorter by at least the padding.
  // The second call stored the real length.
  out.resize(length);
  return out;
}

void CryptoTest::SetUp() {
  KeyTest::SetUp();
  slot_ = AddReaderWithToken("Reader 1", "TOKEN-1");
  Load();
  provider_handle_ = OpenProviderOk();
  // The first login asks for the PIN, which the cache keeps for the later ones.
  UseScript(("type " + std::string(simtoken::kFactoryPin) + "\nok").c_str());
}

// The handle is 0 if SetUp never got as far as opening the provider. It must be freed while the
// base fixture is still up.
void CryptoTest::TearDown() {
  if (provider_handle_) Ksp().FreeProvider(provider_handle_);
  KeyTest::TearDown();
}

// An empty name is passed as null, which asks for a key that is not persisted. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
NCRYPT_KEY_HANDLE CryptoTest::CreateKey(const std::u16string &name, DWORD flags) {
  NCRYPT_KEY_HANDLE key = 0;
  EXPECT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM,
                                     name.empty() ? nullptr : name.c_str(), 0, flags),
            ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, key, 0), ERROR_SUCCESS);
  return key;
}

Bytes CryptoTest::ExportPublic(NCRYPT_KEY_HANDLE key) {
  DWORD size = 0;
  EXPECT_EQ(Ksp().ExportKey(provider_handle_, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0,
                            &size, 0),
            ERROR_SUCCESS);
  Bytes blob(size);
  DWORD written = 0;
  EXPECT_EQ(Ksp().ExportKey(provider_handle_, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob.data(),
                            size, &written, 0),
            ERROR_SUCCESS);
  blob.resize(written);
  return blob;
}

Bytes CryptoTest::Sign(NCRYPT_KEY_HANDLE key, const Bytes &hash, SECURITY_STATUS *status) {
  // SignHash takes a pointer to non-const bytes, so it gets a copy.
  Bytes hashCopy = hash;
  // Room for a signature by a key of up to 4096 bits.
  Bytes signature(512);
  DWORD length = 0;
  const SECURITY_STATUS result =
      Ksp().SignHash(provider_handle_, key, nullptr, hashCopy.data(), static_cast<DWORD>(hashCopy.size()),
                     signature.data(), static_cast<DWORD>(signature.size()), &length, 0);
  if (status) *status = result;
  // A failed call returns an empty signature, whatever length was reported.
  signature.resize(result == ERROR_SUCCESS ? length : 0);
  return signature;
}

}  // namespace ksptest
