/*
 * Tests the PIN generator, the byte shuffle and the scrambling and wiping of strings from
 * token/random_pin.h. Random output has no fixed expected value, so the cases check properties:
 * counts per class, distinct characters, kept contents, or variety over many rounds. Failing
 * randomness is forced by swapping OpenSSL's generator, which is a setting of the whole process
 * and must be put back. One process can show only its own scramble key, so the key tests start the
 * probe program and compare what it prints.
 */
#include "token/random_pin.h"

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/token/system_root_test.h"
#include "token/text_utils.h"

namespace {

using RandomPinTest = SystemRootTest;

// Compared as a whole, so one expectation covers all four classes and a failure shows the complete
// split.
struct Composition {
  int digits = 0;
  int upper = 0;
  int lower = 0;
  int symbols = 0;
  bool operator==(const Composition &o) const {
    return digits == o.digits && upper == o.upper && lower == o.lower && symbols == o.symbols;
  }
};

// gtest uses this operator to print a mismatch as counts instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const Composition &c) {
  return os << c.digits << " digits, " << c.upper << " upper, " << c.lower << " lower, "
            << c.symbols << " symbols";
}

// Classified with the C library, independently of the generator's own alphabets.
Composition Classify(const wxString &pin) {
  Composition c;
  for (const wxUniChar ch : pin) {
    const int value = static_cast<int>(ch.GetValue());
    // The C classification functions accept only unsigned char values and EOF. A character skipped
    // here is counted nowhere, so the counts fall short of the length and the comparison still
    // fails.
    if (value > 0x7E) continue;
    if (std::isdigit(value)) ++c.digits;
    else if (std::isupper(value)) ++c.upper;
    else if (std::islower(value)) ++c.lower;
    else if (std::ispunct(value)) ++c.symbols;
  }
  return c;
}

// Collects the code points; a set smaller than the text means that a character repeats.
std::set<wxUniChar::value_type> Distinct(const wxString &text) {
  std::set<wxUniChar::value_type> codes;
  for (const wxUniChar ch : text) codes.insert(ch.GetValue());
  return codes;
}

TEST_F(RandomPinTest, PinHasThePerClassComposition) {
  struct Case {
    std::int32_t length;
    bool numbers, upper, lower, symbols;
    Composition expected;
  };
  // The classes are filled in the order digits, upper, lower, symbols, each with the length
  // divided by the number of classes, rounded up, until the length is reached. Length 7 with two
  // classes gives 4 and 3; length 5 with four gives 2, 2, 1 and 0.
  const Case cases[] = {
      {6, true, true, true, true, {2, 2, 2, 0}},     // the last class loses what is cut
      {5, true, true, true, true, {2, 2, 1, 0}},
      {7, true, true, false, false, {4, 3, 0, 0}},
      {8, true, false, false, false, {8, 0, 0, 0}},
      {0, true, true, true, true, {0, 0, 0, 0}},
      {3, false, false, true, true, {0, 0, 2, 1}},
      {4, false, false, false, true, {0, 0, 0, 4}},
      {32, true, true, true, true, {8, 8, 8, 8}},
      {10, true, false, false, false, {10, 0, 0, 0}},   // whole alphabets are the limits
      {26, false, true, false, false, {0, 26, 0, 0}},
      {52, false, true, true, false, {0, 26, 26, 0}},
      {32, false, false, false, true, {0, 0, 0, 32}},
      {40, true, true, true, true, {10, 10, 10, 10}},
  };
  for (const Case &c : cases) {
    // The last argument must change neither the length nor the split.
    for (const bool twice : {false, true}) {
      SCOPED_TRACE("length " + std::to_string(c.length) + (twice ? " twice" : ""));
      const wxString pin = GenerateRandomPin(c.length, c.numbers, c.upper, c.lower, c.symbols, twice);
      ASSERT_EQ(pin.length(), static_cast<std::size_t>(c.length));
      EXPECT_EQ(Classify(pin), c.expected);
      // No character repeats within a class, and the classes are disjoint.
      EXPECT_EQ(Distinct(pin).size(), pin.length());
      // Ties the generator to the validator: a generated PIN has to pass the check for PIN
      // characters.
      EXPECT_TRUE(IsValidCharString(pin, CHAR_MODE_PIN));
    }
  }
}

TEST_F(RandomPinTest, ImpossibleRequestsAreRefused) {
  struct Case {
    const char *why;
    std::int32_t length;
    bool numbers, upper, lower, symbols;
  };
  // A request fails when the rounded-up share exceeds a class's alphabet, even if the total would
  // fit otherwise: 41 over four classes asks for 11 digits of 10, while 40 passes above. Length 0
  // is refused only because no class is chosen; with classes it gives an empty PIN.
  const Case cases[] = {
      {"no class", 8, false, false, false, false},
      {"no class, empty", 0, false, false, false, false},
      {"negative length", -1, true, true, true, true},
      {"11 of 10 digits", 11, true, false, false, false},
      {"27 of 26 upper-case letters", 27, false, true, false, false},
      {"27 of 26 letters in two classes", 53, false, true, true, false},
      {"33 of 32 symbols", 33, false, false, false, true},
      {"11 digits among four classes", 41, true, true, true, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_THROW(GenerateRandomPin(c.length, c.numbers, c.upper, c.lower, c.symbols, false),
                 std::invalid_argument);
  }
}

TEST_F(RandomPinTest, TwoPinsMadeInARowDiffer) {
  // 32 characters from all four classes: a repeat by chance is beyond any real probability.
  for (const bool twice : {false, true}) {
    const wxString first = GenerateRandomPin(32, true, true, true, true, twice);
    const wxString second = GenerateRandomPin(32, true, true, true, true, twice);
    EXPECT_NE(first, second);
  }
}

// Without a shuffled alphabet, four digits would come from the same four characters each round and
// the set would stop at 4. Without the final shuffle, a mixed PIN would keep its digits in front.
// A shuffled one has 2 digits among 8 characters, so 64 rounds that all start with a digit are
// practically impossible.
TEST_F(RandomPinTest, ClassesAndPositionsAreShuffled) {
  std::set<wxUniChar::value_type> digitsSeen;
  bool sawNonDigitFirst = false;
  for (int i = 0; i < 64; ++i) {
    const wxString fourDigits = GenerateRandomPin(4, true, false, false, false, false);
    const auto codes = Distinct(fourDigits);
    digitsSeen.insert(codes.begin(), codes.end());
    const wxString mixed = GenerateRandomPin(8, true, true, true, true, false);
    if (!std::isdigit(static_cast<int>(mixed[0].GetValue()))) sawNonDigitFirst = true;
  }
  EXPECT_GT(digitsSeen.size(), 4u) << "the digits alphabet was not shuffled";
  EXPECT_TRUE(sawNonDigitFirst) << "the PIN was not shuffled after the classes were joined";
}

TEST_F(RandomPinTest, ShuffleBytesPermutes) {
  std::vector<unsigned char> bytes(256);
  // Distinct ascending values make the check exact: sorting the shuffled bytes must restore the
  // original, so nothing was lost or doubled.
  std::iota(bytes.begin(), bytes.end(), 0);
  std::vector<unsigned char> shuffled = bytes;
  ShuffleBytes(shuffled.data(), static_cast<std::int32_t>(shuffled.size()));
  EXPECT_NE(shuffled, bytes);
  std::sort(shuffled.begin(), shuffled.end());
  EXPECT_EQ(shuffled, bytes);
}

// Three bytes have 3! = 6 orders. The loop ends once all are seen; a fair shuffle would miss one
// in 600 rounds with a chance far below one in a billion.
TEST_F(RandomPinTest, ShuffleBytesReachesEveryPermutation) {
  std::set<std::array<unsigned char, 3>> seen;
  for (int i = 0; i < 600 && seen.size() < 6; ++i) {
    std::array<unsigned char, 3> bytes = {1, 2, 3};
    ShuffleBytes(bytes.data(), 3);
    seen.insert(bytes);
  }
  EXPECT_EQ(seen.size(), 6u);
}

// Lengths below 2 and a null pointer must be accepted without a change or an exception.
TEST_F(RandomPinTest, ShuffleBytesLeavesShortInputAlone) {
  unsigned char bytes[] = {7, 8};
  ShuffleBytes(bytes, 1);
  ShuffleBytes(bytes, 0);
  ShuffleBytes(bytes, -3);
  ShuffleBytes(nullptr, 5);
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[1], 8);
}

// OpenSSL's generator replaced by one that always fails.
class FailingRandomTest : public SystemRootTest {
 protected:
  void SetUp() override {
    SystemRootTest::SetUp();
    // Lambdas without captures convert to the plain function pointers of RAND_METHOD. Returning 0
    // is how these functions report failure to OpenSSL.
    failing_.bytes = [](unsigned char *, int) { return 0; };
    failing_.pseudorand = [](unsigned char *, int) { return 0; };
    failing_.status = [] { return 0; };
    ASSERT_EQ(RAND_set_rand_method(&failing_), 1);
  }
  void TearDown() override {
    // The method is set for the whole process, so leaving the failing one in place would break
    // later tests that need random bytes.
    RAND_set_rand_method(RAND_OpenSSL());
    SystemRootTest::TearDown();
  }

 private:
  // OpenSSL keeps the pointer, not a copy, so the structure has to live until TearDown has
  // replaced it. The braces leave the unused callbacks null.
  RAND_METHOD failing_{};
};

// Missing randomness is reported as runtime_error, apart from the invalid_argument of an
// impossible request.
TEST_F(FailingRandomTest, NoPinWithoutRandomness) {
  EXPECT_THROW(GenerateRandomPin(8, true, true, true, true, false), std::runtime_error);
  unsigned char bytes[] = {1, 2, 3, 4};
  EXPECT_THROW(ShuffleBytes(bytes, 4), std::runtime_error);
}

TEST_F(RandomPinTest, ScrambleStringIsItsOwnInverse) {
  wxString printable;
  for (unsigned code = 0x21; code <= 0x7F; ++code) printable += wxUniChar(code);
  wxString wide;
  // Runs from NUL to the highest Unicode code point, so neither an embedded NUL nor a character
  // above 0xFFFF may be cut or altered by the round trip.
  for (unsigned code : {0x00u, 0xE9u, 0xFFu, 0x100u, 0x3A9u, 0x20ACu, 0xFFFDu, 0x1F600u, 0x10FFFFu}) {
    wide += wxUniChar(code);
  }
  for (const wxString &text : {wxString(), wxString("40971536"), printable, wide}) {
    SCOPED_TRACE(::testing::PrintToString(text));
    const wxString scrambled = ScrambleString(text);
    EXPECT_EQ(scrambled.length(), text.length());
    EXPECT_EQ(ScrambleString(scrambled), text);
  }
}

// The 95 characters pass 19 times through the key of five, so each key position meets many
// different characters.
TEST_F(RandomPinTest, ScrambledPinIsNeverPlain) {
  wxString pin;
  for (unsigned code = 0x21; code <= 0x7F; ++code) pin += wxUniChar(code);
  const wxString scrambled = ScrambleString(pin);
  ASSERT_EQ(scrambled.length(), pin.length());
  for (std::size_t i = 0; i < pin.length(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(scrambled[i].GetValue(), pin[i].GetValue());
    EXPECT_LT(scrambled[i].GetValue(), 0x80u);   // stays a single byte
  }
}

TEST_F(RandomPinTest, ScrambleKeyIsFiveNonZeroAsciiBytes) {
  // Scrambling NULs shows the key itself; it repeats every five characters.
  const wxString key = ScrambleString(wxString(10, wxUniChar(0)));
  ASSERT_EQ(key.length(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GE(key[i].GetValue(), 0x01u);
    EXPECT_LE(key[i].GetValue(), 0x7Fu);
    // For example, position 7 must show the same key byte as position 2.
    EXPECT_EQ(key[i].GetValue(), key[i % 5].GetValue());
  }
  // A character equal to its key byte becomes NUL and stays in the text.
  EXPECT_EQ(ScrambleString(key), wxString(10, wxUniChar(0)));
}

// The arguments pass through the shell and are split at blanks, so an option and a text can share
// one string. If the pipe cannot be opened the result is empty, which the callers' size checks
// catch.
std::string RunProbe(const std::string &arguments) {
  const std::string command = std::string(SCRAMBLE_PROBE_PATH) + " " + arguments;
  std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return std::string();
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
  return output;
}

TEST_F(RandomPinTest, EachProcessDrawsItsOwnKey) {
  const std::string first = RunProbe("40971536");
  const std::string second = RunProbe("40971536");
  ASSERT_EQ(first.size(), 17u) << first;   // eight codes of two digits and a line end
  // Both runs get the same argument, so only a different key can make the outputs differ.
  EXPECT_NE(first, second);
}

// The probe prints "threw" and a line end, 6 characters, then the usual 17. The second part shows
// that a failed draw leaves no key behind and the next call in the same process draws one. rfind
// from position 0 tests only the start of the output.
TEST_F(RandomPinTest, FailedKeyDrawThrowsAndIsDrawnAgain) {
  const std::string output = RunProbe("--fail-first-draw 40971536");
  ASSERT_EQ(output.rfind("threw\n", 0), 0u) << output;
  EXPECT_EQ(output.size(), 6u + 17u) << output;
}

TEST_F(RandomPinTest, WipeStringOverwritesTheCharacters) {
  wxString secret("a PIN long enough to live on the heap");
  // Taken before the wipe, because the string is empty afterwards.
  const std::size_t length = secret.length();
  // The buffer stays allocated after clearing; look at what it still holds.
  const wchar_t *buffer = secret.wc_str();
  WipeString(secret);
  EXPECT_TRUE(secret.empty());
  for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(buffer[i], L'\0') << i;
}

}  // namespace
