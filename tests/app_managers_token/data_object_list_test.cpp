// The data object manager's list of a simulated token.
#include "app/managers/data_object_list.h"

#include "token_fixture.h"

#include "vendor/veld_pkcs11.h"

#include <gtest/gtest.h>

namespace {

using importtest::Bytes;

// Each test starts with the fixture's fresh token and logged-in session, so the counts below come
// only from what the test itself creates.
class DataObjects : public importtest::TokenTest {
protected:
  // Returns the list even when the load fails, so a test can check what was kept. The check is an
  // EXPECT because gtest's ASSERT macros work only in void functions.
  DataObjectList Load(CK_RV expected = CKR_OK)
  {
    DataObjectList list;
    EXPECT_EQ(list.Load(*m_cryptoki, m_session, m_slot), expected);
    return list;
  }
};

TEST_F(DataObjects, PrivateAndPublicObjectsAreListedWithTheirTexts)
{
  const Bytes oid{0x06, 0x03, 0x2A, 0x03, 0x04};
  CreateData("Readme", false, {'t', 'e', 'x', 't'}, "Editor", oid);
  // CreateData leaves out attributes of size zero, so this object has no label, application or
  // object ID, and the list shows "<NONE>" for all three.
  CreateData("", true, Bytes(32, 0x5A));
  const DataObjectList list = Load();
  ASSERT_EQ(list.Count(), 2u);
  ASSERT_EQ(list.Handles().size(), 2u);
  const DataObjectInfo &open = list.Objects()[0];
  EXPECT_TRUE(open.bIsPublic);
  EXPECT_EQ(open.strLabel, "Readme");
  EXPECT_EQ(open.strApplication, "Editor");
  // The object ID's DER bytes as characters of the same codes, not in hexadecimal.
  EXPECT_EQ(open.strObjectId, wxString(reinterpret_cast<const char *>(oid.data()), wxConvISO8859_1, oid.size()));
  const DataObjectInfo &hidden = list.Objects()[1];
  EXPECT_FALSE(hidden.bIsPublic);
  EXPECT_EQ(hidden.strLabel, "<NONE>");
  EXPECT_EQ(hidden.strApplication, "<NONE>");
  EXPECT_EQ(hidden.strObjectId, "<NONE>");
}

// The value is never read, so a large one does not fail the list.
TEST_F(DataObjects, ALargeValueDoesNotFailTheList)
{
  CreateData("Big", true, Bytes(6000, 0x11));
  const DataObjectList list = Load();
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Objects()[0].strLabel, "Big");
}

TEST_F(DataObjects, TextsFillTheirBufferButNoMore)
{
  const std::string full(kDataObjectTextBytes, 'L');
  CreateData(full, false);
  DataObjectList list = Load();
  ASSERT_EQ(list.Count(), 1u);
  EXPECT_EQ(list.Objects()[0].strLabel, wxString(full));

  CreateData(full + "X", false);
  // The first object is still on the token and is read before the one that is a byte too long.
  list = Load(CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(list.Count(), 1u);  // the objects read before the failing one stay
}

TEST_F(DataObjects, ATextEndsAtItsFirstZeroByte)
{
  // The explicit length 8 (3 + the zero byte + 4) keeps "here" in the label; without it the string
  // would end at "Cut" and test nothing.
  CreateData(std::string("Cut\0here", 8), false);
  EXPECT_EQ(Load().Objects().at(0).strLabel, "Cut");
}

TEST_F(DataObjects, AtMostTenAreListed)
{
  for (int i = 0; i < 12; ++i) CreateData("Object " + std::to_string(i), i % 2 == 0);
  const DataObjectList list = Load();
  EXPECT_EQ(list.Count(), 10u);
  EXPECT_EQ(list.Handles().size(), 10u);
}

TEST_F(DataObjects, AFailingCallEndsTheLoadWithItsCode)
{
  CreateData("One", false);
  struct Case {
    const char *function;
    CK_RV rv;
  };
  for (const Case &c : {Case{"C_TRV_RefreshTokenFlag", CKR_DEVICE_REMOVED}, Case{"C_FindObjectsInit", CKR_DEVICE_ERROR},
                        Case{"C_GetAttributeValue", CKR_USER_NOT_LOGGED_IN}}) {
    SCOPED_TRACE(c.function);
    // The fault covers one call, which the next Load uses up, so the following case and the final
    // load start without it.
    InjectFault(c.function, 1, c.rv);
    EXPECT_EQ(Load(c.rv).Count(), 0u);
  }
  EXPECT_EQ(Load().Count(), 1u);
}

}  // namespace
