#include "simtoken/devices.h"
#include "simtoken/objects.h"

#include "vendor/veld_pkcs11.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using simtoken::AttributeList;
using simtoken::Bytes;
using simtoken::BoolBytes;
using simtoken::UlongBytes;

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

class ObjectRulesTest : public ::testing::Test {
 protected:
  // When a refusal is expected the returned handle means nothing and must not be looked up.
  unsigned long Create(const AttributeList &attributes, CK_RV expected = CKR_OK)
  {
    unsigned long handle = 0;
    EXPECT_EQ(simtoken::CreateObject(state_, token_, attributes, &handle), expected);
    return handle;
  }

  // The type and the value's length are chosen separately, so a list can hold a pair that does not
  // fit.
  AttributeList SecretKey(unsigned long keyType, std::size_t length)
  {
    return {{CKA_CLASS, UlongBytes(CKO_SECRET_KEY)},
            {CKA_TRV_CREATE_KEY_TYPE, UlongBytes(keyType)},
            {CKA_VALUE, Bytes(length, 0x5A)}};
  }

  // modulusByte fills the whole modulus and so identifies the key. A private and a public key made
  // with the same byte are partners.
  AttributeList RsaKey(unsigned long objectClass, std::uint8_t modulusByte)
  {
    AttributeList key = {{CKA_CLASS, UlongBytes(objectClass)}, {CKA_MODULUS, Bytes(128, modulusByte)},
                         {CKA_PUBLIC_EXPONENT, Bytes{0x01, 0x00, 0x01}}};
    if (objectClass == CKO_PRIVATE_KEY) key.push_back({CKA_PRIVATE_EXPONENT, Bytes(128, 0x11)});
    return key;
  }

  // A certificate with what the standard requires of one.
  AttributeList Certificate()
  {
    return {{CKA_CLASS, UlongBytes(CKO_CERTIFICATE)}, {CKA_SUBJECT, Bytes{0x30, 0x00}}, {CKA_VALUE, Bytes{0x30, 0x00}}};
  }

  // The result of the search is not checked, so the handle must belong to an object still on the
  // token.
  const simtoken::TokenObject &Object(unsigned long handle) { return *simtoken::FindObject(token_, handle); }

  simtoken::DeviceState state_;
  simtoken::Token token_ = simtoken::MakeToken(simtoken::TokenSpec());
};

TEST_F(ObjectRulesTest, DataObjectGetsEmptyTextAttributes)
{
  unsigned long handle = Create({{CKA_CLASS, UlongBytes(CKO_DATA)}, {CKA_LABEL, Text("note")}});
  const auto &object = Object(handle);
  EXPECT_EQ(object.attributes.at(CKA_LABEL), Text("note"));
  // Attributes left out of the list must be present and empty, which is different from missing: a
  // missing one would make a read fail.
  for (unsigned long type : {CKA_APPLICATION, CKA_OBJECT_ID, CKA_VALUE}) {
    ASSERT_TRUE(object.attributes.count(type));
    EXPECT_TRUE(object.attributes.at(type).empty());
  }
  EXPECT_FALSE(simtoken::IsPrivateObject(object));
}

TEST_F(ObjectRulesTest, KeyIndicesStopBeforeTheNoKeyMark)
{
  // Pair limit and private memory are raised well above what 254 keys need, about 66,000 bytes of
  // given values against 1,048,576, so that the indices are what runs out.
  token_.maxRsaKeyPairs = 300;
  token_.totalPrivateMemory = 1 << 20;
  std::set<std::uint8_t> given;
  for (int i = 0; i < 254; ++i) {
    const auto &attributes = Object(Create(RsaKey(CKO_PRIVATE_KEY, static_cast<std::uint8_t>(i + 1)))).attributes;  // a zero modulus is no key
    ASSERT_EQ(attributes.at(CKA_TRV_KEY_INDEX).size(), 1u);
    given.insert(attributes.at(CKA_TRV_KEY_INDEX)[0]);
  }
  // An index is one byte. Of its 256 values, 0 and 0xFF are kept back, which leaves 254, and each
  // must be given exactly once.
  EXPECT_EQ(given.size(), 254u);
  EXPECT_EQ(given.count(0), 0u);
  EXPECT_EQ(given.count(0xFF), 0u);
  // The 255th key is still below the limit of 300 pairs, so this refusal comes from the lack of an
  // index.
  Create(RsaKey(CKO_PRIVATE_KEY, 0x77), CKR_DEVICE_MEMORY);
}

TEST_F(ObjectRulesTest, TemplateErrors)
{
  Create({{CKA_LABEL, Text("no class")}}, CKR_TEMPLATE_INCOMPLETE);
  // A class the standard defines, but not one of which an object can be created.
  Create({{CKA_CLASS, UlongBytes(CKO_MECHANISM)}}, CKR_ATTRIBUTE_VALUE_INVALID);
  Create({{CKA_CLASS, Bytes{0, 0, 0, 0}}}, CKR_ATTRIBUTE_VALUE_INVALID);  // not a CK_ULONG here
  Create({{CKA_CLASS, UlongBytes(CKO_DATA)}, {CKA_PRIVATE, Bytes{1, 1}}}, CKR_ATTRIBUTE_VALUE_INVALID);
  // None of the refused lists may leave a partly made object behind.
  EXPECT_TRUE(token_.objects.empty());
}

TEST_F(ObjectRulesTest, HandlesAreNeverReused)
{
  unsigned long first = Create({{CKA_CLASS, UlongBytes(CKO_DATA)}});
  ASSERT_EQ(simtoken::DestroyObject(token_, first), CKR_OK);
  unsigned long second = Create({{CKA_CLASS, UlongBytes(CKO_DATA)}});
  EXPECT_NE(first, second);
  EXPECT_NE(second, 0u);
  // The old handle must stay invalid even after another object has been created, so a caller that
  // kept it cannot reach the new one.
  EXPECT_EQ(simtoken::DestroyObject(token_, first), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(ObjectRulesTest, SecretKeyTypeAndLengths)
{
  struct Case {
    unsigned long type;
    std::size_t length;
    CK_RV expected;
  };
  // Each accepted type is paired with its own lengths, and two of them also with a wrong one. RC4
  // is refused with the length code too, although 16 bytes would be an ordinary length for it.
  const Case cases[] = {{CKK_DES, 8, CKR_OK},          {CKK_DES, 16, CKR_TRV_KEY_LENGTH_UNSUPPORTED},
                        {CKK_DES2, 16, CKR_OK},        {CKK_DES3, 24, CKR_OK},
                        {CKK_AES, 16, CKR_OK},         {CKK_AES, 24, CKR_OK},
                        {CKK_AES, 32, CKR_OK},         {CKK_AES, 40, CKR_TRV_KEY_LENGTH_UNSUPPORTED},
                        {CKK_RC4, 16, CKR_TRV_KEY_LENGTH_UNSUPPORTED}};
  // Six of the cases create a key, so the limit must not be reached on the way.
  token_.secretKeyLimit = 100;
  for (const Case &c : cases) {
    unsigned long handle = Create(SecretKey(c.type, c.length), c.expected);
    // A refused case has no object to look up.
    if (c.expected != CKR_OK) continue;
    const auto &key = Object(handle);
    EXPECT_EQ(simtoken::UlongAttribute(key, CKA_KEY_TYPE), c.type);
    EXPECT_EQ(simtoken::UlongAttribute(key, CKA_VALUE_LEN), c.length);
    // The vendor attribute serves the creation and is not stored; its value has moved to
    // CKA_KEY_TYPE.
    EXPECT_FALSE(key.attributes.count(CKA_TRV_CREATE_KEY_TYPE));
  }
}

TEST_F(ObjectRulesTest, SecretKeyLimit)
{
  token_.secretKeyLimit = 2;
  Create(SecretKey(CKK_AES, 16));
  Create(SecretKey(CKK_AES, 16));
  Create(SecretKey(CKK_AES, 16), CKR_DEVICE_MEMORY);
  // The refused third key must not be counted or kept.
  EXPECT_EQ(token_.objects.size(), 2u);
}

TEST_F(ObjectRulesTest, UnextractableSecretKeyReads)
{
  AttributeList key = SecretKey(CKK_AES, 16);
  key.push_back({CKA_EXTRACTABLE, BoolBytes(false)});
  const auto &object = Object(Create(key));
  // Length and value are refused with different codes. The label can be read although the list
  // gave none, and a modulus does not belong to a secret key at all.
  EXPECT_EQ(simtoken::CheckAttributeRead(object, CKA_VALUE_LEN), CKR_KEY_UNEXTRACTABLE);
  EXPECT_EQ(simtoken::CheckAttributeRead(object, CKA_VALUE), CKR_ATTRIBUTE_SENSITIVE);
  EXPECT_EQ(simtoken::CheckAttributeRead(object, CKA_LABEL), CKR_OK);
  EXPECT_EQ(simtoken::CheckAttributeRead(object, CKA_MODULUS), CKR_ATTRIBUTE_TYPE_INVALID);
}

TEST_F(ObjectRulesTest, RsaKeysGetIndicesAndFindTheirPartners)
{
  unsigned long privateA = Create(RsaKey(CKO_PRIVATE_KEY, 0xA1));
  // The public key that does not match is created between the partners, so a search that went by
  // order and not by the modulus would find the wrong one.
  unsigned long publicB = Create(RsaKey(CKO_PUBLIC_KEY, 0xB2));
  unsigned long publicA = Create(RsaKey(CKO_PUBLIC_KEY, 0xA1));
  auto index = [&](unsigned long h) { return Object(h).attributes.at(CKA_TRV_KEY_INDEX).at(0); };
  EXPECT_NE(index(privateA), 0);
  EXPECT_NE(index(privateA), index(publicA));
  EXPECT_NE(index(publicA), index(publicB));
  EXPECT_EQ(simtoken::PartnerKeyIndex(token_, CK_TRV_FIND_PUBLIC_OF_PRIVATE, index(privateA), true), index(publicA));
  EXPECT_EQ(simtoken::PartnerKeyIndex(token_, CK_TRV_FIND_PRIVATE_OF_PUBLIC, index(publicA), true), index(privateA));
  // 0 means no partner was found. It cannot be mistaken for a key, as indices do not start at 0.
  EXPECT_EQ(simtoken::PartnerKeyIndex(token_, CK_TRV_FIND_PRIVATE_OF_PUBLIC, index(publicB), true), 0);
  // The private key is not seen without the login.
  EXPECT_EQ(simtoken::PartnerKeyIndex(token_, CK_TRV_FIND_PRIVATE_OF_PUBLIC, index(publicA), false), 0);
  // The exponent is kept as given (least significant byte first).
  EXPECT_EQ(Object(publicA).attributes.at(CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01}));
}

TEST_F(ObjectRulesTest, KeyPairMaximum)
{
  token_.maxRsaKeyPairs = 1;
  Create(RsaKey(CKO_PRIVATE_KEY, 1));
  Create(RsaKey(CKO_PUBLIC_KEY, 1));
  // One private and one public key fit within a limit of one pair. The second private key exceeds
  // it, even though no second public key exists.
  Create(RsaKey(CKO_PRIVATE_KEY, 2), CKR_DEVICE_MEMORY);
}

TEST_F(ObjectRulesTest, SetAttributesRules)
{
  unsigned long data = Create({{CKA_CLASS, UlongBytes(CKO_DATA)}});
  EXPECT_EQ(simtoken::SetAttributes(*simtoken::FindObject(token_, data), {{CKA_LABEL, Text("renamed")}}), CKR_OK);
  EXPECT_EQ(Object(data).attributes.at(CKA_LABEL), Text("renamed"));
  // The class is fixed at creation, also on an object that can otherwise be changed.
  EXPECT_EQ(simtoken::SetAttributes(*simtoken::FindObject(token_, data), {{CKA_CLASS, UlongBytes(CKO_CERTIFICATE)}}),
            CKR_ATTRIBUTE_READ_ONLY);

  // CKA_MODIFIABLE may be given as false at creation and blocks later changes. The label must
  // still be empty afterwards, so the refusal comes before anything is written.
  unsigned long fixed = Create({{CKA_CLASS, UlongBytes(CKO_DATA)}, {CKA_MODIFIABLE, BoolBytes(false)}});
  EXPECT_EQ(simtoken::SetAttributes(*simtoken::FindObject(token_, fixed), {{CKA_LABEL, Text("x")}}),
            CKR_ATTRIBUTE_READ_ONLY);
  EXPECT_TRUE(Object(fixed).attributes.at(CKA_LABEL).empty());
}

TEST_F(ObjectRulesTest, MatchingHidesPrivateObjects)
{
  // One open object, one private object and a certificate: the class filter has to drop the
  // certificate, the missing login the private object.
  unsigned long open = Create({{CKA_CLASS, UlongBytes(CKO_DATA)}, {CKA_LABEL, Text("a")}});
  unsigned long hidden = Create({{CKA_CLASS, UlongBytes(CKO_DATA)}, {CKA_PRIVATE, BoolBytes(true)}});
  Create(Certificate());
  AttributeList dataClass = {{CKA_CLASS, UlongBytes(CKO_DATA)}};
  EXPECT_EQ(simtoken::MatchObjects(token_, dataClass, false), (std::vector<unsigned long>{open}));
  // The comparison includes the order, so matches must come in the order of creation.
  EXPECT_EQ(simtoken::MatchObjects(token_, dataClass, true), (std::vector<unsigned long>{open, hidden}));
  EXPECT_EQ(simtoken::MatchObjects(token_, {{CKA_LABEL, Text("a")}}, true), (std::vector<unsigned long>{open}));
  EXPECT_EQ(Object(Create(Certificate())).attributes.at(CKA_TRV_DEFAULT_CERTIFICATE),
            Bytes{0});
}

TEST_F(ObjectRulesTest, MemoryRunsOut)
{
  token_.totalPublicMemory = 100;
  // The value takes 60 of the 100 bytes, so a second object of the same size cannot fit.
  Create({{CKA_CLASS, UlongBytes(CKO_DATA)}, {CKA_VALUE, Bytes(60, 1)}});
  Create({{CKA_CLASS, UlongBytes(CKO_DATA)}, {CKA_VALUE, Bytes(60, 1)}}, CKR_DEVICE_MEMORY);
  // Strictly less than 100 - 60 = 40, because an object costs more than its value alone.
  EXPECT_LT(simtoken::FreeMemory(token_, false), 40u);
  EXPECT_EQ(simtoken::FreeMemory(token_, true), token_.totalPrivateMemory);
}

}  // namespace
