// PINs are kept as a random salt and PBKDF2-HMAC-SHA256 of the PIN bytes; a small
// iteration count keeps logins fast, which is all a simulation needs.
#include "hex.h"
#include "simtoken/token_rules.h"

#include "platform/openssl_context.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include <stdexcept>

namespace simtoken {
namespace {

constexpr int kIterations = 1000;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;

Bytes DeriveHash(const Bytes &salt, const std::uint8_t *pin, std::size_t length)
{
  static const char kEmpty = 0;
  Bytes hash(kHashSize);
  const char *password = length ? reinterpret_cast<const char *>(pin) : &kEmpty;
  OSSL_LIB_CTX *context = platform::OpenSslContext();
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(
      context ? EVP_KDF_fetch(context, "PBKDF2", nullptr) : nullptr, &EVP_KDF_free);
  std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> derivation(
      kdf ? EVP_KDF_CTX_new(kdf.get()) : nullptr, &EVP_KDF_CTX_free);
  unsigned int iterations = kIterations;
  int noLowerBounds = 1;  // as PKCS5_PBKDF2_HMAC: an empty PIN and a short salt are allowed
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char *>(password), length),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t *>(salt.data()), salt.size()),
      OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &noLowerBounds),
      OSSL_PARAM_construct_end()};
  if (!derivation || EVP_KDF_derive(derivation.get(), hash.data(), hash.size(), params) != 1)
    throw std::runtime_error("PIN hashing failed");
  return hash;
}

}  // namespace

void StorePin(PinState &pin, const std::uint8_t *bytes, std::size_t length)
{
  Bytes salt(kSaltSize);
  if (!platform::OpenSslRandom(salt.data(), salt.size()))
    throw std::runtime_error("no random bytes for a PIN salt");
  pin.saltHex = ToHex(salt);
  pin.hashHex = ToHex(DeriveHash(salt, bytes, length));
  pin.triesLeft = pin.errorLimit;
  pin.locked = false;
}

bool PinMatches(const PinState &pin, const std::uint8_t *bytes, std::size_t length)
{
  Bytes expected;
  Bytes salt;
  try {
    expected = FromHex(pin.hashHex);
    salt = FromHex(pin.saltHex);
  } catch (const std::invalid_argument &) {
    return false;  // a damaged record never matches
  }
  Bytes actual = DeriveHash(salt, bytes, length);
  return expected.size() == actual.size() &&
         CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}

}  // namespace simtoken
