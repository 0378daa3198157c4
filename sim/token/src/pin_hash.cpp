// PINs are kept as a random salt and PBKDF2-HMAC-SHA256 of the PIN bytes; a small
// iteration count keeps logins fast, which is all a simulation needs.
#include "hex.h"
#include "simtoken/token_rules.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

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
  if (PKCS5_PBKDF2_HMAC(password, static_cast<int>(length), salt.data(), static_cast<int>(salt.size()),
                        kIterations, EVP_sha256(), static_cast<int>(hash.size()), hash.data()) != 1)
    throw std::runtime_error("PIN hashing failed");
  return hash;
}

}  // namespace

void StorePin(PinState &pin, const std::uint8_t *bytes, std::size_t length)
{
  Bytes salt(kSaltSize);
  if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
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
