/*
 * Scores a PIN by adding points for length and variety and taking points off for monotony, then
 * limiting the result to 0 to 100. The constructor stores the PIN and the minimum length, and
 * GetScore recalculates on each call. The counters take their text as an argument and leave the
 * object unchanged. Some count characters over the whole text, while the pair and pattern counters
 * work on a short byte copy, so what follows its 15th byte does not affect them.
 */
#include "settings/password_checker.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <string>

namespace {

// Hyphen and underscore are not in this set, so they earn no symbol points.
constexpr const char kSymbols[] = "`~!@#$%^&*()+=\\|?.,';:\"/{}[]><";
constexpr const char kUppercase[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr const char kLowercase[] = "abcdefghijklmnopqrstuvwxyz";

// The pair and pattern counters look at the first 15 bytes of the PIN in UTF-8, padded
// with zero bytes to 16; a zero byte matches nothing, a position beyond 16 is never read.
constexpr std::size_t kCopySize = 16;
using AnalysisCopy = std::array<unsigned char, kCopySize>;

// The copy starts zeroed and at most 15 bytes are filled, so the last byte stays zero. A character
// outside ASCII takes several bytes, so fewer characters fit.
AnalysisCopy MakeCopy(const wxString &pin) {
  AnalysisCopy copy{};
  const wxScopedCharBuffer utf8 = pin.utf8_str();
  std::memcpy(copy.data(), utf8.data(), std::min(utf8.length(), kCopySize - 1));
  return copy;
}

// True when the bytes at both positions exist in the copy and pass the test.
bool PairAt(const AnalysisCopy &copy, std::size_t i, std::size_t j,
            const std::function<bool(unsigned char, unsigned char)> &test) {
  // The bounds come first because callers derive positions from the PIN's length, which may exceed
  // 16.
  return i < kCopySize && j < kCopySize && test(copy[i], copy[j]);
}

// Without the zero test, the padding after a short PIN would count as a run of equal characters.
bool SameNonZero(unsigned char a, unsigned char b) { return a != 0 && a == b; }

// Both ranges must lie wholly within the copied bytes: padding or a position past the end makes
// the result false.
bool RangeEquals(const AnalysisCopy &copy, std::size_t first, std::size_t second,
                 std::size_t length) {
  for (std::size_t k = 0; k < length; ++k) {
    if (!PairAt(copy, first + k, second + k, SameNonZero)) return false;
  }
  return true;
}

// A PIN character is counted once for each time it occurs in the set, so the set must hold no
// duplicates.
unsigned CountIn(const wxString &pin, const char *set) {
  unsigned count = 0;
  for (const char *c = set; *c != '\0'; ++c) {
    for (const wxUniChar ch : pin) {
      if (ch == wxUniChar(*c)) ++count;
    }
  }
  return count;
}

// The runtime library's tests in the current locale; a code of 256 or more is neither.
bool IsDigitCode(wxUniChar ch) { return ch.GetValue() < 256 && std::isdigit(int(ch.GetValue())); }
// In some locales this accepts accented letters, which the upper and lower case counters, limited
// to A-Z and a-z, leave out.
bool IsLetterCode(wxUniChar ch) { return ch.GetValue() < 256 && std::isalpha(int(ch.GetValue())); }
bool IsSymbol(wxUniChar ch) {
  // Zero is excluded because strchr would find the set's own terminator and report a match.
  return ch.GetValue() != 0 && ch.GetValue() < 128 &&
         std::strchr(kSymbols, int(ch.GetValue())) != nullptr;
}

// A one-character text that is a number: a digit, or a lone sign.
bool IsNumberByte(unsigned char b) { return (b >= '0' && b <= '9') || b == '+' || b == '-'; }
bool IsUpperByte(unsigned char b) { return b >= 'A' && b <= 'Z'; }
bool IsLowerByte(unsigned char b) { return b >= 'a' && b <= 'z'; }

// Pairs overlap, so a run of n matching bytes counts n - 1. A limit beyond the copy is harmless,
// since PairAt refuses those positions.
unsigned CountPairs(const wxString &pin, std::size_t limit,
                    const std::function<bool(unsigned char, unsigned char)> &test) {
  const AnalysisCopy copy = MakeCopy(pin);
  unsigned count = 0;
  for (std::size_t i = 0; i < limit; ++i) {
    if (PairAt(copy, i, i + 1, test)) ++count;
  }
  return count;
}

}  // namespace

PasswordChecker::PasswordChecker(wxString pin, int minLength)
    : m_pin(std::move(pin)), m_minLength(minLength) {}

int PasswordChecker::GetScore() const { return CalculateScore(); }

unsigned PasswordChecker::CountSymbols(wxString pin) const { return CountIn(pin, kSymbols); }
unsigned PasswordChecker::CountUppercase(wxString pin) const { return CountIn(pin, kUppercase); }
unsigned PasswordChecker::CountLowercase(wxString pin) const { return CountIn(pin, kLowercase); }

unsigned PasswordChecker::CountDigits(wxString pin) const {
  return static_cast<unsigned>(std::count_if(pin.begin(), pin.end(), IsDigitCode));
}

// The first and last characters do not count: "a1b2" gives 1, for the digit in second place.
unsigned PasswordChecker::CountMiddleDigitsOrSymbols(wxString pin) const {
  if (pin.length() <= 2) return 0;
  unsigned count = 0;
  for (std::size_t i = 1; i + 1 < pin.length(); ++i) {
    if (IsDigitCode(pin[i]) || IsSymbol(pin[i])) ++count;
  }
  return count;
}

unsigned PasswordChecker::CountSpaces(wxString pin) const {
  return static_cast<unsigned>(std::count(pin.begin(), pin.end(), wxUniChar(' ')));
}

unsigned PasswordChecker::CountLetters(wxString pin) const {
  return static_cast<unsigned>(std::count_if(pin.begin(), pin.end(), IsLetterCode));
}

// Upper case is folded first, so "aA" counts as one repeat here but as none in
// CountRepeatedCharacters.
unsigned PasswordChecker::CountRepeatedLetters(wxString pin) const {
  AnalysisCopy copy = MakeCopy(pin);
  for (unsigned char &b : copy) {
    if (IsUpperByte(b)) b = static_cast<unsigned char>(b - 'A' + 'a');
  }
  unsigned count = 0;
  for (std::size_t i = 0; i < pin.length(); ++i) {
    if (PairAt(copy, i, i + 1, [](unsigned char a, unsigned char b) {
          return IsLowerByte(a) && a == b;
        })) {
      ++count;
    }
  }
  return count;
}

unsigned PasswordChecker::CountRepeatedCharacters(wxString pin) const {
  return CountPairs(pin, pin.length(), SameNonZero);
}

// Signs pass as numbers here, so "1+2" counts two pairs.
unsigned PasswordChecker::CountConsecutiveDigits(wxString pin) const {
  return CountPairs(pin, pin.length(), [](unsigned char a, unsigned char b) {
    return IsNumberByte(a) && IsNumberByte(b);
  });
}

unsigned PasswordChecker::CountConsecutiveUppercase(wxString pin) const {
  // On an empty PIN, length() - 1 would wrap round to a huge unsigned limit.
  if (pin.empty()) return 0;
  return CountPairs(pin, pin.length() - 1, [](unsigned char a, unsigned char b) {
    return IsUpperByte(a) && IsUpperByte(b);
  });
}

unsigned PasswordChecker::CountConsecutiveLowercase(wxString pin) const {
  if (pin.empty()) return 0;
  return CountPairs(pin, pin.length() - 1, [](unsigned char a, unsigned char b) {
    return IsLowerByte(a) && IsLowerByte(b);
  });
}

// Compares two bytes with the next two, and three with the next three, from even positions only.
// "abab" gives 1, "xabab" gives 0, and "aaaaaa" gives 3: two matches at position 0 and one at
// position 2.
unsigned PasswordChecker::CountRepeatedPatterns(wxString pin) const {
  const AnalysisCopy copy = MakeCopy(pin);
  unsigned count = 0;
  for (std::size_t i = 0; i < pin.length(); i += 2) {
    if (RangeEquals(copy, i, i + 2, 2)) ++count;
    if (RangeEquals(copy, i, i + 3, 3)) ++count;
  }
  return count;
}

// With a minimum length of 4, "Ab1c" scores 16 for length, 2 for the middle digit, 4 and 6 for
// mixed case, 4 for the digit and 8 for the bonus: 40. "1111" starts at 16 + 4 and loses 4, 3, 6
// and 6, which leaves 1.
int PasswordChecker::CalculateScore() const {
  const int length = static_cast<int>(m_pin.length());
  if (length < 4 || CountSpaces(m_pin) > 0) return 0;

  const int symbols = static_cast<int>(CountSymbols(m_pin));
  const int lower = static_cast<int>(CountLowercase(m_pin));
  const int upper = static_cast<int>(CountUppercase(m_pin));
  const int digits = static_cast<int>(CountDigits(m_pin));
  const int middle = static_cast<int>(CountMiddleDigitsOrSymbols(m_pin));

  int score = 4 * length + 6 * symbols + 2 * middle;
  // Rewards the characters that are not lower case, so a PIN wholly in lower case gains nothing
  // here.
  if (lower != 0) score += 2 * (length - lower);
  if (upper != 0) score += 2 * (length - upper);
  if (digits != length) score += 4 * digits;

  // A digit or symbol meets its requirement only in a middle position, not at either end.
  const int requirements = (lower > 0) + (upper > 0) + (middle > 0) + (length >= m_minLength);
  // Only a PIN that meets all four requirements, its length among them, gets the bonus.
  if (requirements > 3) score += 2 * requirements;

  const int letters = static_cast<int>(CountLetters(m_pin));
  if (letters == length) score -= length;
  if (digits == length) score -= length;

  const int patterns = static_cast<int>(CountRepeatedPatterns(m_pin));
  const int repeatedCharacters = static_cast<int>(CountRepeatedCharacters(m_pin));
  const int repeatedLetters = static_cast<int>(CountRepeatedLetters(m_pin));
  // The cost grows with the square: one pattern takes 3 points, three take 27.
  score -= 3 * patterns * patterns;
  score -= 2 * static_cast<int>(CountConsecutiveDigits(m_pin) + CountConsecutiveLowercase(m_pin) +
                                CountConsecutiveUppercase(m_pin));
  // A single equal pair costs nothing, two cost 2 and three cost 6. Equal letters are charged here
  // and again as repeated letters.
  score -= repeatedCharacters * (repeatedCharacters - 1);
  score -= repeatedLetters * (repeatedLetters - 1);
  return std::clamp(score, 0, 100);
}
