// UTF-8 and UTF-16 conversions, surrogate pairs and invalid input.
#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using platform::Utf16ToUtf8;
using platform::Utf8ToUtf16;

TEST(WideTextTest, ValidTextConvertsBothWays) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\x9F"
  // followed directly by e would be read as one escape. The rows cover one to four byte sequences,
  // up to the last code point U+10FFFF.
  const struct {
    const char *utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"PINCACHE", u"PINCACHE"},
      {"Gr\xC3\xBC\xC3\x9F" "e", u"Gr\u00FC\u00DFe"},
      {"\xE2\x82\xAC 5", u"\u20AC 5"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
  // Both lengths are given explicitly, since a plain literal would end at the embedded NUL and the
  // test would compare just "a".
  EXPECT_EQ(Utf8ToUtf16(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));
}

TEST(WideTextTest, EveryCodePointRoundTrips) {
  for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
    // Surrogate values are not characters and have no valid UTF-8 form, so they cannot round trip.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    std::u16string utf16;
    if (cp < 0x10000) {
      utf16 += char16_t(cp);
    } else {
      // U+1F600 gives 0xF600 after the subtraction: the upper ten bits are 0x3D, making 0xD83D,
      // and the lower ten are 0x200, making 0xDE00.
      utf16 += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      utf16 += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    const auto utf8 = Utf16ToUtf8(utf16);
    // The limits are what 7, 11 and 16 payload bits can hold. ASSERT stops at the first bad code
    // point instead of reporting up to a million of them.
    ASSERT_EQ(utf8.size(), cp < 0x80 ? 1u : cp < 0x800 ? 2u : cp < 0x10000 ? 3u : 4u) << cp;
    ASSERT_EQ(Utf8ToUtf16(utf8), utf16) << cp;
  }
}

TEST(WideTextTest, InvalidUtf8BecomesReplacementCharacters) {
  // The number of U+FFFD matters as much as their presence. A cut-off but so far valid sequence
  // becomes one, as E2 82 does. Bytes that cannot belong together become one each: 80 may not
  // follow E0, so E0 80 AF gives three.
  const struct {
    const char *label;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
      {"truncated at the end", "a\xE2\x82", u"a\uFFFD"},
      {"truncated before ASCII", "\xF0\x9F\x98" "A", u"\uFFFDA"},
      {"overlong two bytes", "\xC0\x80", u"\uFFFD\uFFFD"},
      {"overlong three bytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"never a lead byte", "\xF5\xFF", u"\uFFFD\uFFFD"},
      {"lead byte then lead byte", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.label;
}

TEST(WideTextTest, UnpairedSurrogatesBecomeReplacementCharacters) {
  // Only the unit without a partner is replaced. In the last row the first high surrogate is
  // followed by another high one, which must still pair up with the low one after it.
  const struct {
    const char *label;
    std::u16string utf16;
    std::string utf8;
  } cases[] = {
      {"lone high", u"a\xD800" "b", "a\xEF\xBF\xBD" "b"},
      {"high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
      {"lone low", u"\xDC00", "\xEF\xBF\xBD"},
      {"reversed pair", u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"high before a pair", u"\xD800\xD83D\xDE00", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto &c : cases) EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.label;
}

TEST(WideTextTest, ATruncatedSequenceIsNeverReadPastItsEnd) {
  // Exactly sized heap copies, so that a read behind the last byte is caught by the sanitizer.
  for (const std::string text : {"\xF0", "\xF0\x9F", "\xF0\x9F\x98", "\xE2\x82", "\xC3"}) {
    auto copy = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), copy.get());
    // Every prefix, whether one, two or three bytes long, collapses into a single U+FFFD.
    EXPECT_EQ(Utf8ToUtf16(std::string_view(copy.get(), text.size())), u"\uFFFD");
  }
  const std::u16string high = u"\xD83D";
  auto copy = std::make_unique<char16_t[]>(1);
  copy[0] = high[0];
  EXPECT_EQ(Utf16ToUtf8(std::u16string_view(copy.get(), 1)), "\xEF\xBF\xBD");
}

TEST(WideTextTest, WideLengthCountsUpToTheNul) {
  EXPECT_EQ(platform::WideLength(u"PINCACHE"), 8u);
  EXPECT_EQ(platform::WideLength(u""), 0u);
  // The length is in 16-bit units and not in characters, so one surrogate pair counts as two.
  EXPECT_EQ(platform::WideLength(u"\xD83D\xDE00"), 2u);
  EXPECT_EQ(platform::WideLength(nullptr), 0u);
}

}  // namespace
