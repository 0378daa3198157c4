/*
 * Checks the RSA functions directly on attributes and byte strings, with no token or state file
 * involved. SetUp generates a fresh 1024-bit pair for each fixture test and turns both attribute
 * lists into objects that serve as keys. Most expected sizes follow from that key: its modulus,
 * and so a signature, is 128 bytes long.
 */
#include "simtoken/rsa.h"

#include <gtest/gtest.h>

namespace {

using simtoken::AttributeList;
using simtoken::Bytes;
using simtoken::TokenObject;

// Attributes are assigned by type, so a type listed twice would keep its last value.
TokenObject ObjectFrom(const AttributeList &attributes)
{
  TokenObject object;
  for (const auto &[type, value] : attributes) object.attributes[type] = value;
  return object;
}

class RsaTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on empty keys.
    ASSERT_EQ(simtoken::GenerateRsaKeyPair(1024, {0x01, 0x00, 0x01}, &publicPart_, &privatePart_), CKR_OK);
    publicKey_ = ObjectFrom(publicPart_);
    privateKey_ = ObjectFrom(privatePart_);
  }

  AttributeList publicPart_;
  AttributeList privatePart_;
  TokenObject publicKey_;
  TokenObject privateKey_;
};

TEST_F(RsaTest, GeneratedAttributes)
{
  EXPECT_EQ(simtoken::RsaModulusSize(publicKey_), 128u);
  EXPECT_EQ(publicKey_.attributes.at(CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
  EXPECT_EQ(simtoken::UlongFromBytes(publicKey_.attributes.at(CKA_MODULUS_BITS)), 1024u);
  EXPECT_EQ(publicKey_.attributes.at(CKA_MODULUS), privateKey_.attributes.at(CKA_MODULUS));
  EXPECT_FALSE(publicKey_.attributes.count(CKA_PRIVATE_EXPONENT));
  // Each prime has half the bits of the modulus: 512 bits, or 64 bytes.
  EXPECT_EQ(privateKey_.attributes.at(CKA_PRIME_1).size(), 64u);
}

TEST_F(RsaTest, SignVerifyEncryptDecrypt)
{
  const Bytes digestInfo(35, 0x30);
  Bytes signature;
  ASSERT_EQ(simtoken::RsaSign(privateKey_, digestInfo, &signature), CKR_OK);
  EXPECT_EQ(signature.size(), 128u);
  EXPECT_EQ(simtoken::RsaVerify(publicKey_, digestInfo, signature), CKR_OK);
  Bytes other = digestInfo;
  other[0] ^= 1;
  EXPECT_EQ(simtoken::RsaVerify(publicKey_, other, signature), CKR_SIGNATURE_INVALID);
  // A signature one byte short is reported by its length, not as a mismatch.
  EXPECT_EQ(simtoken::RsaVerify(publicKey_, digestInfo, Bytes(127, 1)), CKR_SIGNATURE_LEN_RANGE);

  Bytes encrypted;
  Bytes decrypted;
  ASSERT_EQ(simtoken::RsaEncrypt(publicKey_, Bytes{'s', 'e', 'c', 'r', 'e', 't'}, &encrypted), CKR_OK);
  ASSERT_EQ(simtoken::RsaDecrypt(privateKey_, encrypted, &decrypted), CKR_OK);
  EXPECT_EQ(decrypted, (Bytes{'s', 'e', 'c', 'r', 'e', 't'}));
  encrypted[5] ^= 0x40;
  EXPECT_NE(simtoken::RsaDecrypt(privateKey_, encrypted, &decrypted), CKR_OK);
}

TEST_F(RsaTest, RefusedInput)
{
  Bytes out;
  EXPECT_EQ(simtoken::RsaSign(privateKey_, Bytes(118, 1), &out), CKR_DATA_LEN_RANGE);  // more than k - 11
  // The longest input taken: 128 - 11 = 117 bytes.
  EXPECT_EQ(simtoken::RsaSign(privateKey_, Bytes(117, 1), &out), CKR_OK);
  EXPECT_EQ(simtoken::RsaSign(publicKey_, Bytes(1, 1), &out), CKR_KEY_TYPE_INCONSISTENT);  // no private parts
  AttributeList pub;
  AttributeList priv;
  EXPECT_EQ(simtoken::GenerateRsaKeyPair(100, {0x01, 0x00, 0x01}, &pub, &priv), CKR_KEY_SIZE_RANGE);
  // 1028 bits would be 128.5 bytes, so being larger than 1024 is not enough.
  EXPECT_EQ(simtoken::GenerateRsaKeyPair(1028, {0x01, 0x00, 0x01}, &pub, &priv), CKR_KEY_SIZE_RANGE);
  EXPECT_EQ(simtoken::GenerateRsaKeyPair(1024, {0x02}, &pub, &priv), CKR_ATTRIBUTE_VALUE_INVALID);
  // The refused calls must leave the output lists untouched.
  EXPECT_TRUE(pub.empty());
}

// A modulus read from a certificate may carry a DER sign byte; it does not count.
TEST(RsaModulus, LeadingZeroDoesNotCount)
{
  TokenObject key;
  // One sign byte and 128 bytes of modulus make 129.
  Bytes modulus(129, 0xC1);
  modulus[0] = 0;
  key.attributes[CKA_MODULUS] = modulus;
  EXPECT_EQ(simtoken::RsaModulusSize(key), 128u);
}

}  // namespace
