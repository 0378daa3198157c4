#include "token/random_pin.h"

#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace {

// The alphabets in their stored order; each is shuffled before characters are taken.
constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kUppercase = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLowercase = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kSymbols = "~!@#$%^&*()`-=_+[]{};:'\",.<>/\\?|";
static_assert(kSymbols.size() == 32, "every printable ASCII character but letters, digits and blank");

// Bytes that held (part of) a PIN: wiped when they go.
class SecretBytes {
 public:
  explicit SecretBytes(std::size_t capacity) { bytes_.reserve(capacity); }
  SecretBytes(const SecretBytes &) = delete;
  SecretBytes &operator=(const SecretBytes &) = delete;
  ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.capacity()); }

  std::vector<unsigned char> &get() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

std::uint32_t RandomWord() {
  std::uint32_t word = 0;
  if (RAND_bytes(reinterpret_cast<unsigned char *>(&word), sizeof word) != 1) {
    throw std::runtime_error("the random generator failed");
  }
  return word;
}

// Uniform in [0, bound): words below 2^32 mod bound are drawn again, so no residue is favoured.
std::uint32_t RandomBelow(std::uint32_t bound) {
  const std::uint32_t rejectBelow = (0u - bound) % bound;
  std::uint32_t word = RandomWord();
  while (word < rejectBelow) word = RandomWord();
  return word % bound;
}

void Shuffle(std::vector<unsigned char> &bytes, bool twice) {
  ShuffleBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  if (twice) ShuffleBytes(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

std::vector<std::string_view> EnabledClasses(bool numbers, bool upper, bool lower, bool symbols) {
  std::vector<std::string_view> classes;
  if (numbers) classes.push_back(kDigits);
  if (upper) classes.push_back(kUppercase);
  if (lower) classes.push_back(kLowercase);
  if (symbols) classes.push_back(kSymbols);
  return classes;
}

// Key bytes are ASCII and never 0, so every character of a scrambled text differs from the
// plain one. Drawn on first use; a failed draw throws and the next use tries again.
using ScrambleKey = std::array<unsigned char, 5>;

ScrambleKey DrawScrambleKey() {
  ScrambleKey key{};
  for (unsigned char &byte : key) byte = static_cast<unsigned char>(1 + RandomBelow(0x7F));
  return key;
}

const ScrambleKey &ProcessScrambleKey() {
  static const ScrambleKey key = DrawScrambleKey();
  return key;
}

}  // namespace

void ShuffleBytes(unsigned char *bytes, std::int32_t count) {
  if (bytes == nullptr || count < 2) return;
  for (auto i = static_cast<std::uint32_t>(count - 1); i >= 1; --i) {
    std::swap(bytes[i], bytes[RandomBelow(i + 1)]);
  }
}

wxString GenerateRandomPin(std::int32_t length, bool useNumbers, bool useUppercase,
                           bool useLowercase, bool useSymbols, bool shuffleTwice) {
  if (length < 0) throw std::invalid_argument("random PIN length is negative");
  const std::vector<std::string_view> classes =
      EnabledClasses(useNumbers, useUppercase, useLowercase, useSymbols);
  if (classes.empty()) throw std::invalid_argument("no character class for the random PIN");
  const std::size_t perClass = (static_cast<std::size_t>(length) + classes.size() - 1) / classes.size();
  for (std::string_view alphabet : classes) {
    if (perClass > alphabet.size()) {
      throw std::invalid_argument("random PIN needs more characters than a class holds");
    }
  }

  SecretBytes work(perClass * classes.size());
  for (std::string_view alphabet : classes) {
    SecretBytes shuffled(alphabet.size());
    shuffled.get().assign(alphabet.begin(), alphabet.end());
    Shuffle(shuffled.get(), shuffleTwice);
    work.get().insert(work.get().end(), shuffled.get().begin(),
                      shuffled.get().begin() + static_cast<std::ptrdiff_t>(perClass));
  }
  // What is cut comes from the end, that is from the last enabled classes.
  work.get().resize(static_cast<std::size_t>(length));
  Shuffle(work.get(), shuffleTwice);

  wxString pin;
  pin.reserve(work.get().size());
  for (unsigned char c : work.get()) pin += wxUniChar(static_cast<unsigned int>(c));
  return pin;
}

wxString ScrambleString(wxString text) {
  // Each character's code is XORed as a whole: for 0x00 to 0xFF that is the Latin-1 byte,
  // and the key's 7 bits leave higher code points in their own block, so nothing is lost.
  // A new string, returned by name: returning the parameter would copy it (wxString has no
  // move) and free it unwiped, and after an unscramble it holds the plain PIN.
  const ScrambleKey &key = ProcessScrambleKey();
  wxString result;
  result.reserve(text.length());
  for (std::size_t i = 0; i < text.length(); ++i) {
    result += wxUniChar(text[i].GetValue() ^ key[i % key.size()]);
  }
  WipeString(text);
  return result;
}

void WipeString(wxString &text) {
  if (!text.empty()) {
    // The buffer is the string's own (no copy-on-write), so overwriting it reaches the secret.
    OPENSSL_cleanse(const_cast<wchar_t *>(text.wc_str()), text.length() * sizeof(wchar_t));
  }
  text.clear();
}
