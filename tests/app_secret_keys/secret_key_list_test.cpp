/*
 * Creates, lists and edits secret keys through a simulated PKCS #11 module and checks what the
 * token then holds. The fixture opens a session and logs in before a test body runs, because the
 * helpers use that session. Keys enter either through CreateSecretKey, the application's own path,
 * or as raw attributes, the way a foreign application would write them. They come back through
 * SecretKeyList::Load, whose Keys() and Handles() are read side by side by index. Several tests
 * match records by position, so they rely on the list keeping the order of creation.
 */
#include "app/managers/secret_key_list.h"
#include "app/managers/secret_key_types.h"

#include "tests/app_polling/sim_module_test.h"

#include <gtest/gtest.h>
#include "vendor/veld_pkcs11.h"

#include <string>
#include <vector>

namespace {

// SetUp logs in with this as CKU_USER, so it has to equal the user PIN of the token that Insert
// puts into the reader; otherwise every test here stops in SetUp.
const wxString kPin = "40971536";

// Builds a consistent record: the ID count and the value text are derived from the arguments.
// Flags not set here, such as bSign, bVerify and bWrap, keep the defaults of SecretKeyInfo, and
// tests count on that.
SecretKeyInfo NewKey(const char *label, CK_KEY_TYPE type, CK_ULONG length, const char *id)
{
  SecretKeyInfo key;
  key.strLabel = label;
  key.keyType = type;
  key.nValueLength = length;
  key.strKeyId = id;
  // The byte count is the number of inner blanks plus one: "0A 1B 2C " trims to two blanks and
  // gives 3, while an empty ID gives 0. The pairs must therefore be parted by single blanks.
  key.nKeyIdLength = static_cast<CK_ULONG>(wxString(id).Trim().Trim(false).Freq(' ') + (*id ? 1 : 0));
  // The value bytes count up from 00 and each ends in a blank, so 8 bytes read "00 01 02 03 04 05
  // 06 07 ".
  for (CK_ULONG i = 0; i < length; ++i) key.strKeyValue << wxString::Format("%02X ", static_cast<unsigned>(i));
  key.bModifiable = CK_TRUE;
  key.bEncrypt = CK_TRUE;
  key.bDecrypt = CK_TRUE;
  return key;
}

class SecretKeyListTest : public polltest::SimModuleTest {
 protected:
  void SetUp() override
  {
    SimModuleTest::SetUp();
    m_slot = AddReader("Reader A");
    Insert(m_slot);
    ASSERT_EQ(Cryptoki().OpenSession(m_slot, &m_session), CKR_OK);
    ASSERT_EQ(Cryptoki().LogIn(CKU_USER, m_session, kPin), CKR_OK);
  }

  // Takes the key by value because CreateSecretKey wipes the value text of the record it is given;
  // the copy absorbs that and lets callers pass a temporary.
  CK_RV Create(SecretKeyInfo key) { return CreateSecretKey(Cryptoki(), m_session, key); }

  // A key that may not leave the token, made as another application would.
  void CreateUnextractable(const char *label) { CreateForeign(LabelBytes(label), false); }

  // An AES key made as another application would, with the label bytes it chose.
  void CreateForeign(std::vector<CK_BYTE> labelBytes, bool extractable)
  {
    // The attribute entries hold bare pointers to these locals, so they have to stay alive until
    // CreateCryptoObject returns.
    std::vector<CK_BYTE> value(16, 0x5A);
    CK_OBJECT_CLASS secretKey = CKO_SECRET_KEY;
    CK_KEY_TYPE aes = CKK_AES;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL mayLeave = extractable ? CK_TRUE : CK_FALSE;
    CK_ATTRIBUTE entries[] = {
        {CKA_CLASS, &secretKey, sizeof secretKey},     {CKA_TRV_CREATE_KEY_TYPE, &aes, sizeof aes},
        {CKA_TOKEN, &yes, 1},                          {CKA_EXTRACTABLE, &mayLeave, 1},
        {CKA_LABEL, labelBytes.data(), static_cast<CK_ULONG>(labelBytes.size())},
        {CKA_VALUE, value.data(), 16},
    };
    CK_OBJECT_HANDLE handle = 0;
    // The 6 is the number of entries and must change with them. There is no CKA_ID among them,
    // which is why such a key is listed with an empty ID. A failed assertion returns from this
    // helper but not from the calling test.
    ASSERT_EQ(Cryptoki().CreateCryptoObject(m_session, entries, 6, &handle), CKR_OK);
  }

  SecretKeyList Listed()
  {
    SecretKeyList list;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. Each call reads the token afresh.
    EXPECT_EQ(list.Load(Cryptoki(), m_session, m_slot), CKR_OK);
    return list;
  }

  CK_SLOT_ID m_slot = 0;
  CK_SESSION_HANDLE m_session = 0;
};

TEST_F(SecretKeyListTest, EachTypeAndLengthIsCreatedAndListedBack)
{
  struct Case {
    CK_KEY_TYPE type;
    CK_ULONG length;
    const char *name;
  };
  const Case cases[] = {{CKK_DES, 8, "DES"},
                        {CKK_DES2, 16, "DES3"},
                        {CKK_AES, 16, "AES 128"},
                        {CKK_AES, 24, "AES 192"},
                        {CKK_AES, 32, "AES 256"}};
  for (const Case &c : cases) {
    SecretKeyInfo key = NewKey(c.name, c.type, c.length, "0A 1B 2C ");
    key.bSign = CK_TRUE;
    // Modifiable differs between the DES and AES rows, so a flag sent as a constant would fail one
    // of the two groups.
    key.bModifiable = c.type == CKK_AES ? CK_TRUE : CK_FALSE;
    ASSERT_EQ(CreateSecretKey(Cryptoki(), m_session, key), CKR_OK) << c.name;
    EXPECT_EQ(key.strKeyValue, "") << "the value is wiped once sent";
  }
  const SecretKeyList list = Listed();
  ASSERT_EQ(list.Count(), std::size(cases));
  for (std::size_t i = 0; i < list.Count(); ++i) {
    const SecretKeyInfo &key = list.Keys()[i];
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(key.strLabel, cases[i].name);
    EXPECT_EQ(key.keyType, cases[i].type);
    EXPECT_EQ(key.nValueLength, cases[i].length);
    EXPECT_EQ(SecretKeyTypeName(key.keyType, key.nValueLength), cases[i].name);
    EXPECT_EQ(key.strKeyId, "0A 1B 2C");
    EXPECT_EQ(key.nKeyIdLength, 3u);
    EXPECT_EQ(key.bModifiable, cases[i].type == CKK_AES ? CK_TRUE : CK_FALSE);
    EXPECT_EQ(key.bEncrypt, CK_TRUE);
    EXPECT_EQ(key.bSign, CK_TRUE);
    // The test sets bSign but not bVerify, so this shows that the flags travel separately.
    EXPECT_EQ(key.bVerify, CK_FALSE);
    EXPECT_NE(list.Handles()[i], 0u);

    // Sent sensitive: the value never reads back.
    CK_BYTE value[32] = {};
    // The buffer holds 32 bytes, enough for the longest key above, so the refusal cannot come from
    // a short buffer.
    CK_ATTRIBUTE read = {CKA_VALUE, value, sizeof value};
    EXPECT_EQ(Cryptoki().GetAttributeValue(m_session, list.Handles()[i], &read, 1),
              CKR_ATTRIBUTE_SENSITIVE);
  }
}

TEST_F(SecretKeyListTest, ALabelIsSentAsThirtyTwoBytes)
{
  ASSERT_EQ(Create(NewKey("Key 5", CKK_DES, 8, "01 ")), CKR_OK);
  const SecretKeyList list = Listed();
  ASSERT_EQ(list.Count(), 1u);
  // Larger than the expected 32 bytes, so that a longer label would show in the reported length
  // instead of failing the read.
  CK_BYTE label[40] = {};
  CK_ATTRIBUTE read = {CKA_LABEL, label, sizeof label};
  ASSERT_EQ(Cryptoki().GetAttributeValue(m_session, list.Handles()[0], &read, 1), CKR_OK);
  EXPECT_EQ(read.ulValueLen, 32u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(label), 5), "Key 5");
  for (int i = 5; i < 32; ++i) EXPECT_EQ(label[i], 0) << i;
  EXPECT_EQ(list.Keys()[0].strLabel, "Key 5");
}

TEST_F(SecretKeyListTest, ModuleRefusalsComeBackAsTheirCodes)
{
  // DES takes 8 bytes, so 16 is refused; 20 is none of the AES lengths 16, 24 and 32.
  EXPECT_EQ(Create(NewKey("short", CKK_DES, 16, "01 ")), CKR_TRV_KEY_LENGTH_UNSUPPORTED);
  EXPECT_EQ(Create(NewKey("odd", CKK_AES, 20, "01 ")), CKR_TRV_KEY_LENGTH_UNSUPPORTED);
  EXPECT_EQ(Listed().Count(), 0u);

  // The token takes 16; the list shows 10 of them.
  int created = 0;
  // Keeps the code of the last attempt. The limit of 40 ends the loop if the module never refuses;
  // rv is then still CKR_OK and the next check fails.
  CK_RV rv = CKR_OK;
  while (created < 40 && (rv = Create(NewKey("many", CKK_AES, 16, "01 "))) == CKR_OK) ++created;
  EXPECT_EQ(rv, CKR_DEVICE_MEMORY);
  EXPECT_GT(created, 10);
  EXPECT_EQ(Listed().Count(), kMaxListedSecretKeys);
}

// Read into a buffer of the length the module reports: the sanitizer build sees any byte
// written past it.
TEST_F(SecretKeyListTest, ALabelLongerThanThirtyTwoBytesIsListedWhole)
{
  const std::string label = "Label of another application, 48 bytes long ....";
  ASSERT_EQ(label.size(), 48u);
  CreateForeign(std::vector<CK_BYTE>(label.begin(), label.end()), true);
  CreateForeign(std::vector<CK_BYTE>(label.begin(), label.begin() + 34), false);
  const SecretKeyList list = Listed();
  ASSERT_EQ(list.Count(), 2u);
  EXPECT_EQ(list.Keys()[0].strLabel, label);
  EXPECT_EQ(list.Keys()[1].strLabel, label.substr(0, 34));
}

TEST_F(SecretKeyListTest, AnUnextractableKeyDoesNotChangeTheLengthsOfTheKeysAfterIt)
{
  ASSERT_EQ(Create(NewKey("first", CKK_AES, 32, "01 ")), CKR_OK);
  CreateUnextractable("locked");
  ASSERT_EQ(Create(NewKey("third", CKK_AES, 24, "03 ")), CKR_OK);
  ASSERT_EQ(Create(NewKey("fourth", CKK_DES2, 16, "04 ")), CKR_OK);
  const SecretKeyList list = Listed();
  ASSERT_EQ(list.Count(), 4u);
  // The neighbours of the locked key have lengths of 32 and 24 bytes, so a length slipping by one
  // record would change a name.
  const char *const names[] = {"AES 256", "AES 128", "AES 192", "DES3"};
  const char *const labels[] = {"first", "locked", "third", "fourth"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list.Keys()[i].strLabel, labels[i]);
    EXPECT_EQ(SecretKeyTypeName(list.Keys()[i].keyType, list.Keys()[i].nValueLength), names[i])
        << labels[i];
  }
  // The locked key has no ID.
  EXPECT_EQ(list.Keys()[1].nKeyIdLength, 0u);
  EXPECT_EQ(list.Keys()[1].strKeyId, "");
}

TEST_F(SecretKeyListTest, EditChangesLabelIdAndFlagsOnly)
{
  ASSERT_EQ(Create(NewKey("before", CKK_AES, 24, "01 02 03 04 ")), CKR_OK);
  // Copied out, because the list returned by Listed() is gone at the end of the statement.
  SecretKeyInfo key = Listed().Keys()[0];
  const CK_OBJECT_HANDLE handle = Listed().Handles()[0];
  key.strLabel = "after";
  key.strKeyId = "FF EE ";
  key.nKeyIdLength = 2;
  key.bEncrypt = CK_FALSE;
  key.bWrap = CK_TRUE;
  key.bModifiable = CK_FALSE;   // never sent
  key.keyType = CKK_DES;        // never sent
  ASSERT_EQ(EditSecretKey(Cryptoki(), m_session, handle, key), CKR_OK);

  const SecretKeyInfo edited = Listed().Keys()[0];
  EXPECT_EQ(edited.strLabel, "after");
  EXPECT_EQ(edited.strKeyId, "FF EE");
  EXPECT_EQ(edited.nKeyIdLength, 2u);
  EXPECT_EQ(edited.bEncrypt, CK_FALSE);
  EXPECT_EQ(edited.bWrap, CK_TRUE);
  EXPECT_EQ(edited.bDecrypt, CK_TRUE);
  EXPECT_EQ(edited.bModifiable, CK_TRUE);
  EXPECT_EQ(edited.keyType, static_cast<CK_KEY_TYPE>(CKK_AES));
  EXPECT_EQ(edited.nValueLength, 24u);

  // An empty ID stays empty.
  key = edited;
  key.strKeyId.clear();
  key.nKeyIdLength = 0;
  ASSERT_EQ(EditSecretKey(Cryptoki(), m_session, handle, key), CKR_OK);
  EXPECT_EQ(Listed().Keys()[0].nKeyIdLength, 0u);
}

TEST_F(SecretKeyListTest, AFailedListingLeavesNoRecords)
{
  ASSERT_EQ(Create(NewKey("one", CKK_DES, 8, "01 ")), CKR_OK);
  ASSERT_EQ(Create(NewKey("two", CKK_DES, 8, "02 ")), CKR_OK);
  // One list is reused for the whole test: it holds two records when a fault strikes, so a count
  // of 0 shows that Load dropped the old ones.
  SecretKeyList list;
  ASSERT_EQ(list.Load(Cryptoki(), m_session, m_slot), CKR_OK);
  ASSERT_EQ(list.Count(), 2u);

  struct Fault {
    const char *function;
    CK_RV rv;
  };
  const Fault faults[] = {{"C_GetAttributeValue", CKR_DEVICE_ERROR},
                          {"C_FindObjects", CKR_DEVICE_REMOVED},
                          {"C_FindObjectsInit", CKR_USER_NOT_LOGGED_IN}};
  for (const Fault &fault : faults) {
    SCOPED_TRACE(fault.function);
    Controls().InjectFault(fault.function, 1, fault.rv);
    EXPECT_EQ(list.Load(Cryptoki(), m_session, m_slot), fault.rv);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_TRUE(list.Handles().empty());
    // The fault is lifted before the reload, which must refill the list to two records for the
    // next round and shows that the session survived the failed listing.
    Controls().InjectFault(fault.function, 0, CKR_OK);
    ASSERT_EQ(list.Load(Cryptoki(), m_session, m_slot), CKR_OK);
    EXPECT_EQ(list.Count(), 2u);
  }
}

}  // namespace
