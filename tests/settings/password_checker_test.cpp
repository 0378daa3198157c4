// The PIN strength rating: worked values, the counters behind them, and the limits.
#include "settings/password_checker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The score depends on the minimum length as well as on the PIN, so each case states both.
struct RatingCase {
  const char *pin;
  int minLength;
  int score;
  const char *what;
};

// Pairs of rows isolate one rule each. "aB1!" scores 40 with a minimum of 8 and 48 with a minimum
// of 4, so meeting it adds 8. A blank anywhere brings the score to 0, even for "ab1c2de3 ", which
// without the blank is worth 50.
const RatingCase kRatingCases[] = {
    {"15937264", 8, 22, "eight digits, no equal neighbours, no pattern"},
    {"abcd", 8, 6, "four different lower-case letters"},
    {"abcdefgh", 8, 10, "eight different lower-case letters"},
    {"ab1c2de3", 8, 50, "lower-case letters with digits at 3, 5 and 8"},
    {"Ab1c2de3", 8, 76, "the same with an upper-case first letter"},
    {"aB1!cD2@", 8, 90, "lower, upper, digit, symbol twice"},
    {"1111", 8, 1, "four equal digits"},
    {"aaaaaaaa", 8, 0, "eight equal lower-case letters"},
    {"AAAA", 8, 0, "four equal upper-case letters"},
    {"aB1!", 8, 40, "all classes but shorter than the minimum: no requirement bonus"},
    {"aB1!", 4, 48, "the same with a minimum it meets: the bonus of 8"},
    {"a1!", 8, 0, "three characters"},
    {"", 8, 0, "empty"},
    {"ab1c 2de3", 8, 0, "a blank inside"},
    {"ab1c2de3 ", 8, 0, "a blank at the end"},
    {"aB1!cD2@eF3#gH4$iJ5%", 8, 100, "long and varied: clamped to 100"},
};

TEST(PasswordCheckerTest, RatesTheWorkedValues) {
  for (const RatingCase &c : kRatingCases) {
    EXPECT_EQ(PasswordChecker(wxString::FromUTF8(c.pin), c.minLength).GetScore(), c.score)
        << c.what << ": \"" << c.pin << "\"";
  }
}

// Holds a pointer to the counter under test, so one loop can serve counters that share this
// signature.
struct CounterCase {
  const char *pin;
  unsigned (PasswordChecker::*counter)(wxString) const;
  unsigned count;
  const char *what;
};

// Pair counters count neighbouring positions: "1+2-a" gives 3 for 1+, +2 and 2-, while -a has no
// digit. In "babab" the pattern ba at position 0 counts, but ab at position 1 does not. In the
// last two rows xx starts at index 14 and 13, and only the second pair fits whole into the first
// 15 bytes.
const CounterCase kCounterCases[] = {
    {"`~!@#$%^&*()+=\\|?.,';:\"/{}[]><", &PasswordChecker::CountSymbols, 30, "every symbol"},
    {"-_ a", &PasswordChecker::CountSymbols, 0, "minus, underscore and blank are no symbols"},
    {"!!a!", &PasswordChecker::CountSymbols, 3, "each occurrence"},
    {"AbCdE", &PasswordChecker::CountUppercase, 3, "upper-case"},
    {"AbCdE", &PasswordChecker::CountLowercase, 2, "lower-case"},
    {"a1b22", &PasswordChecker::CountDigits, 3, "digits"},
    {"1a!2b3", &PasswordChecker::CountMiddleDigitsOrSymbols, 2, "first and last not counted"},
    {"12", &PasswordChecker::CountMiddleDigitsOrSymbols, 0, "no middle"},
    {"a b c", &PasswordChecker::CountSpaces, 2, "blanks"},
    {"ab1C\xC3\xA9", &PasswordChecker::CountLetters, 3, "a letter above 0x7F is none here"},
    {"aAbB", &PasswordChecker::CountRepeatedLetters, 2, "letters compared without case"},
    {"11aa", &PasswordChecker::CountRepeatedLetters, 1, "digits are no letters"},
    {"aAbB", &PasswordChecker::CountRepeatedCharacters, 0, "characters compared with case"},
    {"1122", &PasswordChecker::CountRepeatedCharacters, 2, "equal neighbours"},
    {"1+2-a", &PasswordChecker::CountConsecutiveDigits, 3, "a sign next to a digit is a pair"},
    {"123", &PasswordChecker::CountConsecutiveDigits, 2, "the byte past the end is no digit"},
    {"ABcD", &PasswordChecker::CountConsecutiveUppercase, 1, "upper-case pairs"},
    {"abCd", &PasswordChecker::CountConsecutiveLowercase, 1, "lower-case pairs"},
    {"abab", &PasswordChecker::CountRepeatedPatterns, 1, "a two-character pattern"},
    {"abcabc", &PasswordChecker::CountRepeatedPatterns, 1, "a three-character pattern"},
    {"babab", &PasswordChecker::CountRepeatedPatterns, 1, "only even positions start one"},
    // Only the first 15 bytes are looked at: equal characters beyond them do not count.
    {"abcdefghijklmnxx", &PasswordChecker::CountRepeatedCharacters, 0, "beyond the copy"},
    {"abcdefghijklmxx", &PasswordChecker::CountRepeatedCharacters, 1, "inside the copy"},
};

TEST(PasswordCheckerTest, CountersCountWhatTheyName) {
  // The counters take their text as an argument, so one checker with an empty PIN serves all rows.
  const PasswordChecker checker("", 8);
  for (const CounterCase &c : kCounterCases) {
    // The inner parentheses are required, because a call binds more tightly than the .* operator.
    EXPECT_EQ((checker.*c.counter)(wxString::FromUTF8(c.pin)), c.count)
        << c.what << ": \"" << c.pin << "\"";
  }
}

// Checks only the limits, over lengths from empty to 40, and so stays valid when the weights
// behind the score change.
TEST(PasswordCheckerTest, ScoreStaysWithinZeroToHundred) {
  const std::string alphabet = "aB3$zZ9!qQ0~";
  for (std::size_t length = 0; length <= 40; ++length) {
    std::string pin;
    // The step 7 shares no factor with the 12 characters of the alphabet, so all 12 appear before
    // one repeats. The text starts a, !, 3, Q and mixes the classes early.
    for (std::size_t i = 0; i < length; ++i) pin += alphabet[(i * 7) % alphabet.size()];
    const int score = PasswordChecker(wxString::FromUTF8(pin), 8).GetScore();
    EXPECT_GE(score, 0) << pin;
    EXPECT_LE(score, 100) << pin;
  }
}

}  // namespace
