/*
 * Checks the conversion of hex text to pairs and bytes, and the table that ties key types,
 * lengths, names and list positions together. Each test runs a table of inputs straight through
 * the functions, with no dialog; the buffers are filled with a marker byte first where writes have
 * to be seen.
 */
#include "app/managers/hex_text.h"
#include "app/managers/secret_key_types.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

TEST(HexTextTest, GetHexPairTakesThePairOfItsIndexWithinTheCount)
{
  struct Case {
    const char *text;
    std::size_t index;
    std::size_t count;
    const char *pair;
  };
  // Blanks are optional: in "0A1B2C", index 2 gives "2C". An index at or above the count gives an
  // empty text even if the pair exists, and a half pair at the end, as in "0A 1", comes back as
  // the one digit.
  const Case cases[] = {
      {"0A 1B 2C", 0, 3, "0A"},   {"0A 1B 2C", 1, 3, "1B"},     {"0A 1B 2C ", 2, 3, "2C"},
      {"0A 1B 2C", 3, 3, ""},     {"0A 1B 2C", 1, 1, ""},       {"0A1B2C", 2, 3, "2C"},
      {" 0A  1B", 1, 2, "1B"},    {"0A 1", 1, 2, "1"},          {"0A", 5, 32, ""},
      {"", 0, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(GetHexPair(c.text, c.index, c.count), c.pair) << "index " << c.index;
  }
}

TEST(HexTextTest, HexStringToBytesReadsPairsUntilAPartIsNoPair)
{
  struct Case {
    const char *text;
    std::vector<unsigned char> bytes;
  };
  // Reading ends at the first bad part and keeps what came before: "01 2 03" gives one byte, and
  // the 03 is not reached.
  const Case cases[] = {
      {"0A 1B FF", {0x0A, 0x1B, 0xFF}},
      {"  0a   1b  ", {0x0A, 0x1B}},
      {"01 02 ", {0x01, 0x02}},
      {"01 2 03", {0x01}},
      {"01 ABC 03", {0x01}},
      {"01 ZZ 03", {0x01}},
      {"", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::array<unsigned char, 8> buffer;
    buffer.fill(0xEE);
    const std::size_t count = HexStringToBytes(c.text, buffer.data(), buffer.size());
    ASSERT_EQ(count, c.bytes.size());
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(buffer[i], c.bytes[i]) << "byte " << i;
  }
}

TEST(HexTextTest, HexStringToBytesZeroesOnePerPartAndNeverWritesPastTheBuffer)
{
  std::array<unsigned char, 6> buffer;
  // 0xEE doesn't occur in the inputs, so a byte that still has it was not written.
  buffer.fill(0xEE);
  // Three parts: three bytes zeroed although the conversion stops at the second.
  EXPECT_EQ(HexStringToBytes("11 X 22", buffer.data(), buffer.size()), 1u);
  EXPECT_EQ(buffer[0], 0x11);
  EXPECT_EQ(buffer[1], 0x00);
  EXPECT_EQ(buffer[2], 0x00);
  EXPECT_EQ(buffer[3], 0xEE);

  // More pairs than the capacity of four: the guard bytes behind it stay.
  buffer.fill(0xEE);
  // Only four of the six bytes are offered as capacity; the other two show a write past it.
  EXPECT_EQ(HexStringToBytes("01 02 03 04 05 06 07 08", buffer.data(), 4), 4u);
  EXPECT_EQ(buffer[3], 0x04);
  EXPECT_EQ(buffer[4], 0xEE);
  EXPECT_EQ(buffer[5], 0xEE);
}

TEST(SecretKeyTypesTest, ListNamesFollowTypeAndLength)
{
  struct Case {
    CK_KEY_TYPE type;
    CK_ULONG length;
    const char *name;
  };
  // The length counts for AES only. An AES length not in the list gives an empty name, whereas a
  // type not in the list gives ERROR.
  const Case cases[] = {
      {CKK_DES, 8, "DES"},          {CKK_DES, 99, "DES"},        {CKK_DES2, 16, "DES3"},
      {CKK_DES3, 24, "ERROR"},      {CKK_AES, 16, "AES 128"},    {CKK_AES, 24, "AES 192"},
      {CKK_AES, 32, "AES 256"},     {CKK_AES, 40, ""},           {static_cast<CK_KEY_TYPE>(0xFFFFFFFF), 8, "ERROR"},
      {CKK_RSA, 16, "ERROR"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(SecretKeyTypeName(c.type, c.length), c.name) << c.type << "/" << c.length;
  }
}

TEST(SecretKeyTypesTest, ChoiceIndexAndKeyLengthBelongTogether)
{
  // Two entries have 16 bytes, so the way back to the index needs the type as well as the length.
  const CK_ULONG lengths[] = {8, 16, 16, 24, 32};
  for (int index = 0; index < 5; ++index) {
    EXPECT_EQ(KeyLengthOfTypeIndex(index), lengths[index]) << index;
    EXPECT_EQ(TypeIndexOfKey(kSecretKeyTypes[index].keyType, kSecretKeyTypes[index].length), index);
  }
  // An index outside the list, such as -1 for no selection, falls back to 8 bytes.
  EXPECT_EQ(KeyLengthOfTypeIndex(-1), 8u);
  EXPECT_EQ(KeyLengthOfTypeIndex(5), 8u);
  EXPECT_EQ(TypeIndexOfKey(CKK_AES, 40), -1);
  EXPECT_EQ(TypeIndexOfKey(CKK_DES3, 24), -1);
  // For this type the length is ignored, so even 0 finds index 1.
  EXPECT_EQ(TypeIndexOfKey(CKK_DES2, 0), 1);
}

}  // namespace
