// Byte-per-character text both ways, and the case-insensitive wide comparison.
#include "platform/byte_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Converts text between bytes and UTF-16 code units of equal value, and compares wide text with
// only the ASCII letters folded.
TEST(ByteTextTest, EveryByteIsTheCharacterOfTheSameValueBothWays) {
  std::string all;
  // Zero is left out because it ends a text. The 255 values left start at 1, so index i holds i +
  // 1.
  for (int byte = 1; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::u16string wide = platform::BytesToWideText(all);
  ASSERT_EQ(wide.size(), 255u);
  for (std::size_t i = 0; i < wide.size(); ++i) EXPECT_EQ(wide[i], i + 1);
  EXPECT_EQ(platform::WideTextToBytes(wide), all);
}

TEST(ByteTextTest, TextEndsAtTheFirstZeroAndWideCharactersAboveFFHaveNoByte) {
  // The explicit length keeps the zero and the L in the argument; without it the string would
  // already end at the zero.
  EXPECT_EQ(platform::BytesToWideText(std::string("JK\0L", 4)), u"JK");
  EXPECT_EQ(platform::BytesToWideText(std::string("\0JK", 3)), u"");
  EXPECT_EQ(platform::WideTextToBytes(std::u16string(u"JK\0L", 4)), std::string("JK"));
  EXPECT_EQ(platform::WideTextToBytes(u"\u00FF"), std::string("\xFF"));
  EXPECT_EQ(platform::WideTextToBytes(u"a\u0100"), std::nullopt);
  EXPECT_EQ(platform::WideTextToBytes(u"\u20AC"), std::nullopt);
}

TEST(ByteTextTest, CaseIsIgnoredForTheLettersAToZOnly) {
  // [ and {, @ and `, and the two umlauts differ by 0x20 just as J and j do, so a comparison that
  // merely ignored that bit would wrongly call them equal.
  const struct {
    std::u16string a, b;
    bool equal;
  } cases[] = {
      {u"JKL", u"jkl", true},      {u"Reader 1", u"rEADER 1", true}, {u"", u"", true},
      {u"JKL", u"JKLM", false},    {u"JKL", u"JK", false},           {u"[", u"{", false},
      {u"\u00C4", u"\u00E4", false}, {u"@", u"`", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(platform::WideEqualIgnoringCase(c.a, c.b), c.equal);
    EXPECT_EQ(platform::WideEqualIgnoringCase(c.b, c.a), c.equal);
  }
}

}  // namespace
