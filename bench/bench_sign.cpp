// RSA-2048 PKCS #1 v1.5 signing: the module's C_SignInit and C_Sign against OpenSSL's
// EVP_PKEY_sign on the same key, side by side in one loop so that the ratio compares like
// with like. The module keeps the key parsed, so the ratio (OpenSSL's time over the
// module's) should stay near 1; the counters give the times per signature, and for
// comparison the time of a signature whose key is parsed from its attributes each time.
#include "loaded_module.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/rsa.h"
#include "simtoken/wipe.h"
#include "temp_root.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

// Fixes the generated key's size and, as 2048 / 8 = 256 bytes, both signature buffers. Sign and
// OpensslSign fail unless the returned length equals the buffer's size, so the key and the buffers
// must follow the same constant.
constexpr int kBits = 2048;
const std::string kPin = simtoken::kFactoryPin;

// Returns a fresh key that the caller owns. A failure at any step throws, so the result is never
// null.
Pkey GenerateKey()
{
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY *raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kBits) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw std::runtime_error("RSA key generation failed");
  // EVP_PKEY_keygen allocated the key, and wrapping it here makes the caller's Pkey its sole
  // owner.
  return Pkey(raw, EVP_PKEY_free);
}

// A root with one token holding the key as a private key object, the module loaded and a
// logged-in session on it.
class SigningToken {
 public:
  // Builds the state on disk first and only then initializes the module, so that the token and its
  // key exist when the session opens and the user logs in. Every step that can be refused throws,
  // so a finished object can sign at once.
  explicit SigningToken(const EVP_PKEY *key)
  {
    simtoken::CreateDeviceState(root_.Path(), {"Bench Reader"}, false);
    simtoken::AttributeList publicPart;
    simtoken::AttributeList privatePart;
    if (simtoken::RsaKeyAttributes(key, &publicPart, &privatePart) != CKR_OK)
      throw std::runtime_error("no RSA key attributes");
    // Added before the copy into object_, so that the object in the state and the one kept for
    // RsaSign carry the same attributes.
    privatePart.push_back({CKA_CLASS, simtoken::UlongBytes(CKO_PRIVATE_KEY)});
    privatePart.push_back({CKA_SIGN, simtoken::BoolBytes(true)});
    for (const auto &[type, value] : privatePart) object_.attributes[type] = value;
    simtoken::StateStore(root_.Path()).Update([&](simtoken::DeviceState &s) {
      // The device state was created with a single reader, so index 0 is "Bench Reader".
      unsigned long slot = s.readers[0].slotId;
      simtoken::InsertNewToken(s, slot, simtoken::TokenSpec());
      if (simtoken::CreateObject(s, *simtoken::FindReader(s, slot)->token, privatePart, &key_) != CKR_OK)
        throw std::runtime_error("the key object was refused");
      slot_ = slot;
    });
    // The list has served both its uses by now; object_ holds its own copy of the values, which
    // the destructor wipes.
    for (auto &entry : privatePart) simtoken::Wipe(entry.second);
    if (module_->C_Initialize(nullptr) != CKR_OK ||
        module_->C_OpenSession(slot_, CKF_SERIAL_SESSION, nullptr, nullptr, &session_) != CKR_OK)
      throw std::runtime_error("no session");
    // C_Login takes a pointer to non-const characters, hence a writable copy of the constant PIN.
    std::string pin = kPin;
    if (module_->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()) != CKR_OK)
      throw std::runtime_error("no login");
  }

  // object_ keeps the private key in memory for the whole run, because each RsaSign call reads it.
  ~SigningToken()
  {
    for (auto &entry : object_.attributes) simtoken::Wipe(entry.second);
  }
  SigningToken(const SigningToken &) = delete;
  SigningToken &operator=(const SigningToken &) = delete;

  // The key object as the state file holds it.
  const simtoken::TokenObject &Object() const { return object_; }

  // Starts the operation anew on each call, because a successful C_Sign ends the one that
  // C_SignInit began. CKM_RSA_PKCS pads the data without hashing it, so with a 256-byte modulus
  // the input may be at most 256 - 11 = 245 bytes.
  bool Sign(std::vector<unsigned char> &data, std::vector<unsigned char> &signature)
  {
    CK_MECHANISM pkcs1 = {CKM_RSA_PKCS, nullptr, 0};
    // Goes in as the room in the buffer and comes back as the length written.
    CK_ULONG length = signature.size();
    return module_->C_SignInit(session_, &pkcs1, key_) == CKR_OK &&
           module_->C_Sign(session_, data.data(), data.size(), signature.data(), &length) == CKR_OK &&
           length == signature.size();
  }

 private:
  // Declared before module_, so that it is destroyed after it: members go in reverse order, and
  // the module is gone before its root folder.
  simtest::TempRoot root_;
  simtoken::TokenObject object_;
  simtest::LoadedModule module_;
  unsigned long slot_ = 0;
  unsigned long key_ = 0;
  CK_SESSION_HANDLE session_ = 0;
};

// Makes a new context for each signature, as Sign makes a new C_SignInit, so that both timings
// include the setup. No digest is set, so the data is padded as it stands, just as CKM_RSA_PKCS
// does it.
bool OpensslSign(EVP_PKEY *key, const std::vector<unsigned char> &data, std::vector<unsigned char> &signature)
{
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  std::size_t length = signature.size();
  return ctx && EVP_PKEY_sign_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_sign(ctx.get(), signature.data(), &length, data.data(), data.size()) == 1 &&
         length == signature.size();
}

// Key generation, token setup and login come before the loop and stay out of the timings. PKCS #1
// v1.5 signatures are deterministic, so both sides must give the same bytes for the same key and
// data.
void BM_SignAgainstOpenssl(benchmark::State &state)
{
  Pkey key = GenerateKey();
  SigningToken token(key.get());
  // 19 bytes of DigestInfo prefix and 32 bytes of hash make 51.
  std::vector<unsigned char> data(51, 0x5A);  // a SHA-256 DigestInfo's length
  std::vector<unsigned char> moduleSignature(kBits / 8);
  std::vector<unsigned char> opensslSignature(kBits / 8);
  simtoken::Bytes parsedAgainSignature;
  Clock::duration moduleTime{};
  Clock::duration opensslTime{};
  Clock::duration parsedAgainTime{};
  for (auto _ : state) {
    // Each reading ends one measurement and begins the next, so the three signatures are timed
    // back to back with nothing between them.
    Clock::time_point start = Clock::now();
    bool opensslOk = OpensslSign(key.get(), data, opensslSignature);
    Clock::time_point middle = Clock::now();
    bool moduleOk = token.Sign(data, moduleSignature);
    Clock::time_point end = Clock::now();
    bool parsedAgainOk = simtoken::RsaSign(token.Object(), data, &parsedAgainSignature) == CKR_OK;
    parsedAgainTime += Clock::now() - end;
    if (!moduleOk || !opensslOk || !parsedAgainOk || moduleSignature != opensslSignature) {
      state.SkipWithError("the signatures differ or failed");
      break;
    }
    opensslTime += middle - start;
    moduleTime += end - middle;
  }
  // Call it only after the loop, when iterations() is final. A total of 2 s over 4000 iterations
  // gives 500 microseconds.
  auto perSignature = [&](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() / static_cast<double>(state.iterations());
  };
  state.counters["module_us"] = perSignature(moduleTime);
  state.counters["openssl_us"] = perSignature(opensslTime);
  state.counters["parsed_again_us"] = perSignature(parsedAgainTime);
  // Above 1 the module is the faster one: 600 us for OpenSSL against 750 us for the module gives
  // 0.8.
  state.counters["ratio"] = perSignature(opensslTime) / perSignature(moduleTime);
  state.counters["parsed_again_ratio"] = perSignature(opensslTime) / perSignature(parsedAgainTime);
}
// The time the library itself reports covers all three signatures of an iteration; the counters
// tell them apart.
BENCHMARK(BM_SignAgainstOpenssl)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
