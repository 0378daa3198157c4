/*
 * Feeds text helpers literal inputs and compares the exact result, from decoding fixed-size token
 * fields to naming flags, judging labels and PINs, and formatting bytes, numbers and versions.
 * Small builders at the top produce the inputs, and most tests walk a table of rows under a scoped
 * trace, so a failure names the row it came from. The validator tables include inputs with several
 * faults at once, and the code they expect fixes which check runs first. The version tests compare
 * against an integer calculation, then repeat two values under a locale that is switched for the
 * whole process and put back before the assertions.
 */
#include "token/text_utils.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/token/system_root_test.h"

namespace {

using TextUtilsTest = SystemRootTest;

// The pointer borrows the string's own storage, so the string has to outlive the call. The length
// is lost here: callers pass it separately or rely on a NUL or on the 32-byte limit.
const CK_UTF8CHAR *Bytes(const std::string &s) {
  return reinterpret_cast<const CK_UTF8CHAR *>(s.data());
}

// Needs head.size() <= length. The subtraction is unsigned, so a longer head would wrap to a huge
// count and the string constructor would throw. NULs inside head count as bytes: the four bytes of
// "ABC\0" in a field of 32 get 28 blanks.
std::string Padded(const std::string &head, std::size_t length) {
  return head + std::string(length - head.size(), ' ');
}

// Builds a text from explicit code points, so tests can hold NULs and characters above 0xFF.
wxString Text(std::initializer_list<unsigned> codes) {
  wxString text;
  // Adds one code point at a time, so a 0 becomes a character of the text instead of ending it, as
  // it would in a plain literal.
  for (unsigned code : codes) text += wxUniChar(code);
  return text;
}

// Trailing blanks, NULs and other white space go, while leading blanks and a NUL between
// characters stay. One malformed sequence empties the whole result: "AB\xFF" gives "", not "AB".
TEST_F(TextUtilsTest, PaddedUtf8ToStringTrimsPaddingAndDecodes) {
  struct Case {
    std::string field;
    wxString expected;
  };
  // Rows with a NUL use the pointer-and-length constructor, because a plain literal would be cut
  // at its first NUL. The length must count the NUL: "AB\0CD" is 5 bytes.
  const Case cases[] = {
      {Padded("", 32), ""},
      {Padded("ABC", 32), "ABC"},
      {Padded(std::string("ABC\0", 4), 32), "ABC"},
      {Padded("  AB", 32), "  AB"},
      {Padded("ABC\t\r\n", 16), "ABC"},                // white space before the padding
      {Padded("Z\xC3\xA9", 16), wxString::FromUTF8("Z\xC3\xA9")},   // one blank byte, one character
      {"0123456789ABCDEF", "0123456789ABCDEF"},          // no padding at all
      {Padded(std::string("AB\0CD", 5), 16), Text({'A', 'B', 0, 'C', 'D'})},
      {Padded("AB\xFF", 16), ""},                        // not UTF-8
      {Padded("AB\xC0\x80", 16), ""},                    // overlong NUL
      {Padded("AB\xED\xA0\x80", 16), ""},                // encoded surrogate
      {Padded("AB\xF4\x90\x80\x80", 16), ""},            // above U+10FFFF
      {Padded("AB\xE0\x80\x80", 16), ""},                // overlong three-byte form
      {Padded("AB\x80", 16), ""},                        // continuation without a lead
      {Padded("AB\xF5\x80\x80\x80", 16), ""},
      {Padded("\xF0\x9F\x98\x80\xEF\xBF\xBD", 16), Text({0x1F600, 0xFFFD})},
      {std::string(15, 'A') + "\xC3", ""},               // sequence cut by the field's end
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(PaddedUtf8ToString(Bytes(c.field), c.field.size()), c.expected);
  }
}

TEST_F(TextUtilsTest, PaddedUtf8ToStringStaysInsideItsField) {
  EXPECT_EQ(PaddedUtf8ToString(nullptr, 32), "");
  // Six bytes cover "ABC" and three blanks, with "XYZ" right behind them. Reading on would leave
  // the blanks in the middle of the text, so they would no longer be trimmed and the result would
  // differ.
  const std::string memory = "ABC   XYZ";
  EXPECT_EQ(PaddedUtf8ToString(Bytes(memory), 0), "");
  EXPECT_EQ(PaddedUtf8ToString(Bytes(memory), 6), "ABC");
  // A heap block of exactly the field's size: the address sanitizer catches any read past it.
  auto field = std::make_unique<CK_UTF8CHAR[]>(16);
  // No byte is a NUL or a blank, so nothing in the content tells the reader to stop; the length
  // argument alone bounds it.
  std::memset(field.get(), 'Q', 16);
  EXPECT_EQ(PaddedUtf8ToString(field.get(), 16), wxString(16, 'Q'));
}

// This function gets no length, so each row must either hold a NUL or be 32 bytes long; a shorter
// row without one would let the read leave the field. Leading blanks stay and trailing white space
// goes, as with the UTF-8 variant. A lone 0xE9 becomes U+00E9 here, where the UTF-8 reader would
// reject it.
TEST_F(TextUtilsTest, PaddedAsciiToStringReadsUpToNulOrThirtyTwoBytes) {
  struct Case {
    std::string field;
    wxString expected;
  };
  const Case cases[] = {
      {std::string("LABEL\0garbage", 13), "LABEL"},
      {Padded("My Token", 32), "My Token"},
      {Padded("  lead", 32), "  lead"},
      {std::string("tab\t\0", 5), "tab"},
      {std::string("caf\xE9\0", 5), Text({'c', 'a', 'f', 0xE9})},   // each byte its own code
      {std::string("\0ABC", 4), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(PaddedAsciiToString(Bytes(c.field)), c.expected);
  }
  EXPECT_EQ(PaddedAsciiToString(nullptr), "");
}

TEST_F(TextUtilsTest, PaddedAsciiToStringStopsAtThirtyTwoBytesWithoutNul) {
  // Both members are byte arrays, so next follows label without a gap. Neither holds a NUL, so a
  // read that missed the 32-byte limit would pick up B's and the comparison would fail.
  struct Record {
    CK_UTF8CHAR label[32];
    CK_UTF8CHAR next[16];
  } record;
  std::memset(record.label, 'A', sizeof record.label);
  std::memset(record.next, 'B', sizeof record.next);
  EXPECT_EQ(PaddedAsciiToString(record.label), wxString(32, 'A'));

  auto exact = std::make_unique<CK_UTF8CHAR[]>(32);   // the sanitizer guards its end
  std::memset(exact.get(), 'C', 32);
  EXPECT_EQ(PaddedAsciiToString(exact.get()), wxString(32, 'C'));
}

// The empty case lets a list grow from nothing without a leading comma.
TEST_F(TextUtilsTest, AppendListSeparatorOnlyAfterText) {
  EXPECT_EQ(AppendListSeparator(""), "");
  EXPECT_EQ(AppendListSeparator("CKF_RNG"), "CKF_RNG, ");
}

TEST_F(TextUtilsTest, SlotFlagsAreNamedInOrder) {
  EXPECT_EQ(SlotFlagsToString(0), "");
  EXPECT_EQ(SlotFlagsToString(0x10), "");
  EXPECT_EQ(SlotFlagsToString(0x2), "CKF_REMOVABLE_DEVICE");
  // Eight bits are set, but names come back for 0x1, 0x2 and 0x4 alone, lowest bit first. The
  // other five are dropped without leaving a separator behind.
  EXPECT_EQ(SlotFlagsToString(0xFF), "CKF_TOKEN_PRESENT, CKF_REMOVABLE_DEVICE, CKF_HW_SLOT");
}

TEST_F(TextUtilsTest, TokenFlagsAreNamedInOrder) {
  // Keep the rows in ascending bit order. The combined text below is joined in row order and must
  // equal what the function returns for all these bits together.
  const std::vector<std::pair<CK_FLAGS, const char *>> names = {
      {0x1, "CKF_RNG"},
      {0x2, "CKF_WRITE_PROTECTED"},
      {0x4, "CKF_LOGIN_REQUIRED"},
      {0x8, "CKF_USER_PIN_INITIALIZED"},
      {0x20, "CKF_RESTORE_KEY_NOT_NEEDED"},
      {0x40, "CKF_CLOCK_ON_TOKEN"},
      {0x100, "CKF_PROTECTED_AUTHENTICATION_PATH"},
      {0x200, "CKF_DUAL_CRYPTO_OPERATIONS"},
      {0x400, "CKF_TOKEN_INITIALIZED"},
      {0x800, "CKF_SECONDARY_AUTHENTICATION"},
      {0x10000, "CKF_USER_PIN_COUNT_LOW"},
      {0x20000, "CKF_USER_PIN_FINAL_TRY"},
      {0x40000, "CKF_USER_PIN_LOCKED"},
      {0x80000, "CKF_USER_PIN_TO_BE_CHANGED"},
      {0x100000, "CKF_SO_PIN_COUNT_LOW"},
      {0x200000, "CKF_SO_PIN_FINAL_TRY"},
      {0x400000, "CKF_SO_PIN_LOCKED"},
      {0x800000, "CKF_SO_PIN_TO_BE_CHANGED"},
  };
  wxString all;
  CK_FLAGS allBits = 0;
  for (const auto &[bit, name] : names) {
    EXPECT_EQ(TokenFlagsToString(bit), name);
    // The first name stands alone and later ones are put behind a separator, so two rows give
    // "CKF_RNG, CKF_WRITE_PROTECTED" with no comma at either end.
    all = all.empty() ? wxString(name) : all + ", " + name;
    allBits |= bit;
  }
  // Unnamed bits in between and CKF_ERROR_STATE (0x1000000) add nothing.
  EXPECT_EQ(TokenFlagsToString(allBits | 0x10 | 0x80 | 0x1000 | 0x1000000), all);
  // 0x40D is 0x400 + 0x8 + 0x4 + 0x1, hence four names, again from the lowest bit up.
  EXPECT_EQ(TokenFlagsToString(0x40D),
            "CKF_RNG, CKF_LOGIN_REQUIRED, CKF_USER_PIN_INITIALIZED, CKF_TOKEN_INITIALIZED");
  // Just the unnamed bits 0x1000000 and 0x10 are set, so the list stays empty.
  EXPECT_EQ(TokenFlagsToString(0x1000010), "");
}

// The first two characters decide and the rest is ignored, so "A0zz!" passes. " A0" fails because
// the blank takes the first place, and a text shorter than two characters is false.
TEST_F(TextUtilsTest, IsHexByteTextLooksAtTwoUpperCaseDigits) {
  const std::pair<wxString, bool> cases[] = {
      {"9F", true}, {"A0", true}, {"A0zz!", true}, {"00", true}, {"FF", true},
      {"9f", false}, {"a0", false}, {"G0", false}, {"0G", false}, {"A", false}, {"", false},
      {" A0", false},
  };
  for (const auto &[text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(IsHexByteText(text), expected);
  }
}

// The rows fix the edges of both sets. For a PIN, '!' (0x21) and 0x7F pass while the blank (0x20)
// and 0x80 fail; for a label, 0x20 and 0xFF pass while 0x1F and 0x100 fail. An empty text is valid
// in both modes, so callers that refuse emptiness have to test for it themselves.
TEST_F(TextUtilsTest, IsValidCharStringChecksTheModesSet) {
  struct Case {
    wxString text;
    std::int32_t mode;
    bool expected;
  };
  const Case cases[] = {
      {"", CHAR_MODE_PIN, true},
      {"", CHAR_MODE_LABEL, true},
      {"A B", CHAR_MODE_PIN, false},
      {"A B", CHAR_MODE_LABEL, true},
      {"!~", CHAR_MODE_PIN, true},
      {Text({'1', 0x7F}), CHAR_MODE_PIN, true},
      {Text({'1', 0x80}), CHAR_MODE_PIN, false},
      {Text({'1', 0xFF}), CHAR_MODE_PIN, false},
      {Text({'1', 0xFF}), CHAR_MODE_LABEL, true},
      {Text({'1', 0x100}), CHAR_MODE_PIN, false},
      {Text({'1', 0x100}), CHAR_MODE_LABEL, false},
      {Text({'1', 0x1F}), CHAR_MODE_LABEL, false},
      {"a\tb", CHAR_MODE_LABEL, false},
      {Text({'1', 0}), CHAR_MODE_LABEL, false},
      // Every other mode behaves like the label set.
      {"A B", 0, true},
      {Text({0xFF}), 7, true},
      {Text({0x100}), -1, false},
  };
  for (const Case &c : cases) {
    // The mode belongs in the trace because the same text occurs under both modes with opposite
    // results, such as "A B".
    SCOPED_TRACE(::testing::PrintToString(c.text) + " mode " + std::to_string(c.mode));
    EXPECT_EQ(IsValidCharString(c.text, c.mode), c.expected);
  }
}

// An empty text gives -1, which sets it apart from 0 for a text without outer white space. Both
// ends are added up: " \tabc\r\n" has two in front and two behind, so 4. A text of white space
// alone is counted once, so three blanks give 3 and not 6, and blanks between words don't count.
TEST_F(TextUtilsTest, CountTrimmedBlanksCountsWhiteSpaceAtBothEnds) {
  const std::pair<wxString, int> cases[] = {
      {"", -1}, {"abc", 0}, {" abc", 1}, {"abc\t", 1}, {" \tabc\r\n", 4}, {"   ", 3},
      {"a b", 0}, {"\v\fa", 2},
      {Text({0xA0, 'a'}), 0},   // only the six ASCII white-space characters count
      {Text({0, 'a'}), 0},
  };
  for (const auto &[text, expected] : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(CountTrimmedBlanks(text), expected);
  }
}

// The order is empty, same as current, white space at the ends, then characters. Two empty labels
// therefore report empty rather than same, and a label with both an outer blank and a 0x100
// reports the blank.
TEST_F(TextUtilsTest, ValidateLabelTestsInOrder) {
  struct Case {
    wxString newLabel;
    wxString currentLabel;
    LabelCheckResult expected;
  };
  // The singular code stands for a total of one, not one per end: " Token " has one blank on each
  // side, two in all, and gets the plural code. The comparison with the current label respects
  // case, so "Token" may replace "token".
  const Case cases[] = {
      {"", "", LABEL_CHECK_EMPTY},
      {"", "Token", LABEL_CHECK_EMPTY},
      {" ", "", LABEL_CHECK_ONE_BLANK_AT_ENDS},
      {"   ", "", LABEL_CHECK_BLANKS_AT_ENDS},
      {"Token ", "", LABEL_CHECK_ONE_BLANK_AT_ENDS},
      {"\tToken", "", LABEL_CHECK_ONE_BLANK_AT_ENDS},
      {" Token ", "", LABEL_CHECK_BLANKS_AT_ENDS},
      {"Token", "Token", LABEL_CHECK_SAME_AS_CURRENT},
      {" Token", " Token", LABEL_CHECK_SAME_AS_CURRENT},   // equality before white space
      {"Token", "token", LABEL_CHECK_ACCEPTED},
      {"Token", "", LABEL_CHECK_ACCEPTED},
      {"My Token", "Other", LABEL_CHECK_ACCEPTED},
      {Text({'T', 0xE9}), "", LABEL_CHECK_ACCEPTED},
      {Text({'T', 0x01}), "", LABEL_CHECK_INVALID_CHARACTER},
      {Text({'T', 0x100}), "", LABEL_CHECK_INVALID_CHARACTER},
      {Text({' ', 'T', 0x100}), "", LABEL_CHECK_ONE_BLANK_AT_ENDS},   // blanks before characters
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.newLabel) + " / " + ::testing::PrintToString(c.currentLabel));
    EXPECT_EQ(ValidateLabel(c.newLabel, c.currentLabel), c.expected);
  }
}

// Serves both PIN tests. The rows for a new PIN leave currentPin empty because ValidateNewPin
// doesn't take it.
struct PinCase {
  wxString currentPin;
  wxString newPin;
  wxString confirmation;
  // Signed on purpose of the rows below: with a minimum of -5 a one-character PIN is accepted,
  // while the same bits read as unsigned would refuse almost any length.
  std::int32_t minLength;
  PinCheckResult expected;
};

// The rows have no names, so the trace identifies one by all its inputs.
std::string Describe(const PinCase &c) {
  return ::testing::PrintToString(c.currentPin) + " / " + ::testing::PrintToString(c.newPin) +
         " / " + ::testing::PrintToString(c.confirmation) + " min " + std::to_string(c.minLength);
}

// The order is empty, too short, invalid character, confirmation empty, confirmation different. "1
// " with minimum 4 and no confirmation breaks three rules and reports the length. An empty PIN is
// refused even with a minimum of 0, so the emptiness check does not depend on the minimum.
TEST_F(TextUtilsTest, ValidateNewPinTestsInOrder) {
  const PinCase cases[] = {
      {"", "", "", 4, PIN_CHECK_NEW_EMPTY},
      {"", "", "1234", 0, PIN_CHECK_NEW_EMPTY},
      {"", "12", "", 4, PIN_CHECK_TOO_SHORT},          // length before characters and confirmation
      {"", "1 ", "", 4, PIN_CHECK_TOO_SHORT},
      {"", "1234", "1234", 5, PIN_CHECK_TOO_SHORT},
      {"", "12 4", "12 4", 4, PIN_CHECK_INVALID_CHARACTER},
      {"", Text({'1', '2', 0xE9, '4'}), Text({'1', '2', 0xE9, '4'}), 4, PIN_CHECK_INVALID_CHARACTER},
      {"", "12 4", "", 4, PIN_CHECK_INVALID_CHARACTER},
      {"", "1234", "", 4, PIN_CHECK_CONFIRMATION_EMPTY},
      {"", "1234", "1235", 4, PIN_CHECK_CONFIRMATION_DIFFERS},
      {"", "abcd", "ABCD", 4, PIN_CHECK_CONFIRMATION_DIFFERS},
      {"", "1234", "12345", 4, PIN_CHECK_CONFIRMATION_DIFFERS},
      {"", "1234", "1234", 4, PIN_CHECK_ACCEPTED},
      {"", Text({'1', '2', '3', 0x7F}), Text({'1', '2', '3', 0x7F}), 4, PIN_CHECK_ACCEPTED},
      {"", "1", "1", 0, PIN_CHECK_ACCEPTED},
      {"", "1", "1", -5, PIN_CHECK_ACCEPTED},           // signed minimum
      {"", "0123456789abcdef!", "0123456789abcdef!", 4, PIN_CHECK_ACCEPTED},   // no maximum
  };
  for (const PinCase &c : cases) {
    SCOPED_TRACE(Describe(c));
    EXPECT_EQ(ValidateNewPin(c.newPin, c.confirmation, c.minLength), c.expected);
  }
}

// Two checks come ahead of those for a new PIN: the current PIN must not be empty, then the new
// one must differ from it. With everything empty the first wins, and "12" to "12" with minimum 8
// reports the equality rather than the length. From there the codes follow the same order as in
// ValidateNewPin.
TEST_F(TextUtilsTest, ValidatePinChangeChecksCurrentAndSameFirst) {
  const PinCase cases[] = {
      {"", "", "", 4, PIN_CHECK_CURRENT_EMPTY},
      {"", "5678", "5678", 4, PIN_CHECK_CURRENT_EMPTY},
      {"", "1", "x", 4, PIN_CHECK_CURRENT_EMPTY},
      {"12", "12", "", 8, PIN_CHECK_SAME_AS_CURRENT},   // even when shorter than the minimum
      {"1234", "1234", "1234", 4, PIN_CHECK_SAME_AS_CURRENT},
      {"1234", "", "", 4, PIN_CHECK_NEW_EMPTY},
      {"1234", "56", "56", 4, PIN_CHECK_TOO_SHORT},
      {"1234", "5 78", "5 78", 4, PIN_CHECK_INVALID_CHARACTER},
      {"1234", "5678", "", 4, PIN_CHECK_CONFIRMATION_EMPTY},
      {"1234", "5678", "5679", 4, PIN_CHECK_CONFIRMATION_DIFFERS},
      {"abcd", "ABCD", "ABCD", 4, PIN_CHECK_ACCEPTED},   // case-sensitive comparison
      {"1234", "5678", "5678", 4, PIN_CHECK_ACCEPTED},
  };
  for (const PinCase &c : cases) {
    SCOPED_TRACE(Describe(c));
    EXPECT_EQ(ValidatePinChange(c.currentPin, c.newPin, c.confirmation, c.minLength), c.expected);
  }
}

// Pairs are joined by one blank with none at the end, and a small value keeps its leading zero. A
// null pointer gives an empty text even with a count of 4.
TEST_F(TextUtilsTest, BytesToHexStringWritesUpperCasePairs) {
  const unsigned char three[] = {0x0A, 0x1B, 0xFF};
  EXPECT_EQ(BytesToHexString(three, 3), "0A 1B FF");
  EXPECT_EQ(BytesToHexString(three, 1), "0A");
  const unsigned char single[] = {0x05};
  EXPECT_EQ(BytesToHexString(single, 1), "05");
  // 0xAB and 0x90 have the top bit set; widened as signed characters they would print extra F
  // digits.
  const unsigned char lowAndHigh[] = {0x00, 0xab, 0x90};
  EXPECT_EQ(BytesToHexString(lowAndHigh, 3), "00 AB 90");
  EXPECT_EQ(BytesToHexString(nullptr, 4), "");
  EXPECT_EQ(BytesToHexString(three, 0), "");
}

// The low 32 bits are read as a signed number even where CK_ULONG is wider. 0x80000000 thus
// becomes -2147483648, and CK_UNAVAILABLE_INFORMATION, with all bits set, becomes -1.
TEST_F(TextUtilsTest, FormatDecimalShowsSigned32BitValues) {
  const std::pair<CK_ULONG, const char *> cases[] = {
      {0, "0"},
      {42, "42"},
      {0x7FFFFFFF, "2147483647"},
      {0x80000000, "-2147483648"},
      {0xFFFFFFFF, "-1"},
      {CK_UNAVAILABLE_INFORMATION, "-1"},
  };
  for (const auto &[value, expected] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(FormatDecimal(value), expected);
  }
}

// The two-decimal form by integer arithmetic, independent of any floating-point formatting.
std::string TwoDecimals(unsigned major, unsigned minor) {
  // Adding before splitting lets a minor number above 99 carry into the whole part: 1 and 255 make
  // 355 hundredths, which is 3 and 55, so "3.55".
  const unsigned hundredths = major * 100 + minor;
  const unsigned fraction = hundredths % 100;
  // A fraction below 10 needs its zero: 2 and 1 make 201, and without it the text would be "2.1"
  // instead of "2.01".
  return std::to_string(hundredths / 100) + "." + (fraction < 10 ? "0" : "") +
         std::to_string(fraction);
}

TEST_F(TextUtilsTest, FormatVersionGivesTwoDecimalsForEveryBytePair) {
  // These literals don't pass through TwoDecimals, so an error shared by that helper and
  // FormatVersion would still show here.
  EXPECT_EQ(FormatVersion(CK_VERSION{2, 0}), "2.00");
  EXPECT_EQ(FormatVersion(CK_VERSION{2, 1}), "2.01");
  EXPECT_EQ(FormatVersion(CK_VERSION{2, 10}), "2.10");
  EXPECT_EQ(FormatVersion(CK_VERSION{1, 255}), "3.55");
  EXPECT_EQ(FormatVersion(CK_VERSION{2, 100}), "3.00");
  for (unsigned major = 0; major <= 255; ++major) {
    // The counters are wider than a byte because a byte could not exceed 255 and the loop would
    // not end. ASSERT stops at the first wrong pair out of 65536 instead of reporting each one.
    for (unsigned minor = 0; minor <= 255; ++minor) {
      const CK_VERSION version{static_cast<CK_BYTE>(major), static_cast<CK_BYTE>(minor)};
      ASSERT_EQ(FormatVersion(version), TwoDecimals(major, minor))
          << "major " << major << " minor " << minor;
    }
  }
}

// A translated program runs with the catalogue's locale, whose decimal separator may be a
// comma; the version must keep its point. The build compiles such a locale for this test.
TEST_F(TextUtilsTest, FormatVersionKeepsThePointInACommaLocale) {
#ifdef TEXT_TEST_LOCALE_DIR
  // glibc looks at LOCPATH when it loads a locale, so this has to come before the setlocale call
  // that asks for the German one.
  setenv("LOCPATH", TEXT_TEST_LOCALE_DIR, 1);
#endif
  // With a null locale this just queries the current setting. The result is copied because a later
  // setlocale call may overwrite the storage behind the returned pointer.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  // A failed setlocale leaves the locale as it was, so the skip needs no restoring.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma available";
  }
  // Must be read while the German locale is active. It shows that the separator really is a comma,
  // without which the two checks at the end would prove nothing.
  const bool comma = std::strcmp(std::localeconv()->decimal_point, ",") == 0;
  const wxString twoOhOne = FormatVersion(CK_VERSION{2, 1});
  const wxString threeFiftyFive = FormatVersion(CK_VERSION{1, 255});
  // Put back before any assertion, since a failing ASSERT returns at once and would leave the
  // comma locale on for the tests that follow.
  std::setlocale(LC_NUMERIC, previous.c_str());
  ASSERT_TRUE(comma);
  EXPECT_EQ(twoOhOne, "2.01");
  EXPECT_EQ(threeFiftyFive, "3.55");
}

}  // namespace
