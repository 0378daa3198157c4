/*
 * Exercises the record that the tree keeps for one slot: how it is filled, freed, copied, assigned
 * and followed by a successor, and how a state becomes a text and an image index. FilledRecord and
 * ExpectFree are the two ends of the reset tests, which must lead from the one to the other. The
 * tests that look for a wiped PIN read the string's own buffer through a pointer taken before the
 * wipe, which works only while the string keeps that buffer.
 */
#include "app/core/slot_tree_item.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/translation.h>

#include "tests/token/system_root_test.h"
#include "token/random_pin.h"

namespace {

using SlotTreeItemTest = SystemRootTest;

const wxString kPin = "40971536";

// A record with every field away from its free value, logged in with kPin.
SlotTreeItem FilledRecord() {
  SlotTreeItem item;
  // Only a non-null pointer is needed for IsOk() to be true; nothing here follows it.
  item.itemId = wxTreeItemId(reinterpret_cast<void *>(0x1234));
  item.slotId = 7;
  // A pattern rather than zeros, so that a field cleared by mistake shows in the later memcmp. The
  // fill covers padding bytes as well, which memcmp also compares.
  std::memset(&item.slotInfo, 0x5A, sizeof item.slotInfo);
  item.SetState(SLOT_STATE_CARD_PRESENT);
  item.bIsTokenPresent = true;
  item.bIsTokenSupported = true;
  item.slotRv = 0x30;
  item.tokenRv = 0xE1;
  std::memset(&item.tokenInfo, 0xA5, sizeof item.tokenInfo);
  item.hSession = 42;
  item.LogIn(kPin);
  return item;
}

// Free is not all zeros: the slot id has all its bits set, the state is -1 and the session is 0.
// Fields that a reset keeps, such as slotRv and bIsTokenSupported, are not looked at, so the same
// check serves a new record and a reset one.
void ExpectFree(const SlotTreeItem &item) {
  EXPECT_FALSE(item.itemId.IsOk());
  EXPECT_EQ(item.slotId, ~CK_SLOT_ID{0});
  EXPECT_EQ(item.state, -1);
  EXPECT_TRUE(item.stateText.empty());
  EXPECT_FALSE(item.bIsTokenPresent);
  EXPECT_EQ(item.hSession, 0u);
  EXPECT_FALSE(item.IsLoggedIn());
  EXPECT_TRUE(item.ScrambledPin().empty());
  for (CK_UTF8CHAR byte : item.tokenInfo.serialNumber) EXPECT_EQ(byte, 0);
}

TEST_F(SlotTreeItemTest, NewRecordIsFree) {
  const SlotTreeItem item;
  ExpectFree(item);
}

TEST_F(SlotTreeItemTest, ResetFreesTheRecordAndKeepsWhatTheModuleReported) {
  SlotTreeItem item = FilledRecord();
  // Taken first because the reset works in place, and the kept fields are compared with these
  // bytes.
  const SlotTreeItem before = item;
  ResetSlotItem(item);
  ExpectFree(item);

  EXPECT_EQ(std::memcmp(&item.slotInfo, &before.slotInfo, sizeof item.slotInfo), 0);
  EXPECT_TRUE(item.bIsTokenSupported);
  EXPECT_EQ(item.slotRv, 0x30u);
  EXPECT_EQ(item.tokenRv, 0xE1u);
  // Only the serial number of the token information is cleared.
  CK_TOKEN_INFO expected = before.tokenInfo;
  // Clearing the serial number in a copy of the old bytes lets one memcmp show both that it is
  // zero and that the bytes around it are still 0xA5.
  std::memset(expected.serialNumber, 0, sizeof expected.serialNumber);
  EXPECT_EQ(std::memcmp(&item.tokenInfo, &expected, sizeof expected), 0);
}

TEST_F(SlotTreeItemTest, ResetSlotItemsFreesAllSixteen) {
  SlotTreeItems items;
  // All the records are filled first, so a reset that stopped short would leave a logged-in one
  // for ExpectFree to find.
  for (SlotTreeItem &item : items) item = FilledRecord();
  ResetSlotItems(items);
  ASSERT_EQ(items.size(), 16u);
  for (const SlotTreeItem &item : items) ExpectFree(item);
}

TEST_F(SlotTreeItemTest, StateSetsItsTextAndImage) {
  struct Case {
    SlotState state;
    CK_RV rv;
    const char *text;
    int image;
  };
  // A code given with a present card does not show in its text. Error codes are padded to eight
  // hex digits, so 0xB3 reads 0x000000B3, while 0xFFFF0009 fills all eight.
  const Case cases[] = {
      {SLOT_STATE_NO_CARD_PRESENT, CKR_OK, "No Card Present", IDR_SLOT_NO_CARD_PRESENT},
      {SLOT_STATE_CARD_PRESENT, 0xE1, "Card Present", IDR_SLOT_CARD_PRESENT},
      {SLOT_STATE_TOKEN_INFO_ERROR, 0xB3, "Error 0x000000B3", IDR_SLOT_UNKNOWN},
      {SLOT_STATE_TOKEN_INFO_ERROR, 0xFFFF0009, "Error 0xFFFF0009", IDR_SLOT_UNKNOWN},
      {SLOT_STATE_SLOT_INFO_ERROR, 0x30, "C_GetSlotInfo Error 0x00000030", IDR_SLOT_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    SlotTreeItem item;
    item.SetState(c.state, c.rv);
    EXPECT_EQ(item.state, c.state);
    EXPECT_EQ(item.state, c.image);   // the image index is the state
    EXPECT_EQ(item.stateText, c.text);
  }
}

// The catalogue holds the formats, so a text must be translated before it is filled.
TEST_F(SlotTreeItemTest, StateTextsAreTranslatedThenFilled) {
  wxInitializer toolkit;   // the catalogue lookup asks the application for its paths
  ASSERT_TRUE(toolkit.IsOk());
  auto *translations = new wxTranslations;
  wxTranslations::Set(translations);   // owns it
  wxFileTranslationsLoader::AddCatalogLookupPathPrefix(APP_TESTS_CATALOG_DIR);
  translations->SetLanguage("de");
  ASSERT_TRUE(translations->AddCatalog("app_tests"));

  SlotTreeItem item;
  item.SetState(SLOT_STATE_SLOT_INFO_ERROR, 0x30);
  EXPECT_EQ(item.stateText, "C_GetSlotInfo-Fehler 0x00000030");
  item.SetState(SLOT_STATE_TOKEN_INFO_ERROR, 0xA4);
  EXPECT_EQ(item.stateText, "Fehler 0x000000A4");
  item.SetState(SLOT_STATE_NO_CARD_PRESENT);
  EXPECT_EQ(item.stateText, "Keine Karte");
  item.SetState(SLOT_STATE_CARD_PRESENT);
  EXPECT_EQ(item.stateText, "Karte vorhanden");
  // Deletes the installed object, so that later tests get the untranslated texts again.
  wxTranslations::Set(nullptr);
}

TEST_F(SlotTreeItemTest, LoggedInRecordKeepsThePinScrambled) {
  SlotTreeItem item;
  item.LogIn(kPin);
  EXPECT_TRUE(item.IsLoggedIn());
  const wxString &kept = item.ScrambledPin();
  ASSERT_EQ(kept.length(), kPin.length());
  for (std::size_t i = 0; i < kPin.length(); ++i) EXPECT_NE(kept[i].GetValue(), kPin[i].GetValue()) << i;
  // Scrambling the kept text once more gives the plain PIN back.
  EXPECT_EQ(ScrambleString(kept), kPin);
  EXPECT_EQ(item.TakePin(), kPin);

  // StorePin replaces the kept PIN and leaves the login as it was.
  item.StorePin("13572468");
  EXPECT_TRUE(item.IsLoggedIn());
  EXPECT_EQ(item.TakePin(), "13572468");
}

TEST_F(SlotTreeItemTest, LeavingTheLoginWipesTheKeptPin) {
  for (const bool byReset : {false, true}) {
    SCOPED_TRACE(byReset ? "reset" : "logout");
    SlotTreeItem item = FilledRecord();
    // Measured now, because the length is 0 after the wipe while the buffer still spans these
    // eight characters.
    const std::size_t length = item.ScrambledPin().length();
    // The string keeps its buffer when cleared; what it still holds must be gone.
    const wchar_t *buffer = item.ScrambledPin().wc_str();
    if (byReset) {
      ResetSlotItem(item);
    } else {
      item.LogOut();
      EXPECT_EQ(item.hSession, 42u);   // closing the session is the workflow's
    }
    EXPECT_FALSE(item.IsLoggedIn());
    EXPECT_TRUE(item.ScrambledPin().empty());
    EXPECT_TRUE(item.TakePin().empty());
    for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(buffer[i], L'\0') << i;
  }
}

// A record assigned over a logged-in one (a rebuild, a manager's copy) must not leave the old
// PIN in the buffer the string keeps.
TEST_F(SlotTreeItemTest, AssigningOverALoggedInRecordWipesItsPin) {
  SlotTreeItem item = FilledRecord();
  const std::size_t length = item.ScrambledPin().length();
  const wchar_t *buffer = item.ScrambledPin().wc_str();
  item = SlotTreeItem();
  EXPECT_FALSE(item.IsLoggedIn());
  EXPECT_TRUE(item.ScrambledPin().empty());
  // An ASSERT, because the loop below may read through the old pointer only if the string still
  // owns that buffer.
  ASSERT_EQ(item.ScrambledPin().wc_str(), buffer) << "the string kept its buffer";
  for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(buffer[i], L'\0') << i;

  SlotTreeItem other = FilledRecord();
  const SlotTreeItem &same = other;
  // An assignment that wiped its target before reading its source would lose the PIN here.
  other = same;
  EXPECT_TRUE(other.IsLoggedIn());
  EXPECT_EQ(other.TakePin(), kPin) << "assigning a record to itself keeps its PIN";
}

TEST_F(SlotTreeItemTest, CarryLoginTakesSessionFlagAndPin) {
  const SlotTreeItem old = FilledRecord();
  SlotTreeItem fresh;
  fresh.slotId = 9;
  fresh.CarryLoginFrom(old);
  EXPECT_EQ(fresh.hSession, 42u);
  EXPECT_TRUE(fresh.IsLoggedIn());
  EXPECT_EQ(fresh.TakePin(), kPin);
  EXPECT_EQ(fresh.slotId, 9u);

  // A record that is its own predecessor keeps its login.
  const SlotTreeItem &self = fresh;
  fresh.CarryLoginFrom(self);
  EXPECT_EQ(fresh.hSession, 42u);
  EXPECT_TRUE(fresh.IsLoggedIn());
  // TakePin has already run on this record, so this also shows that taking the PIN does not remove
  // it.
  EXPECT_EQ(fresh.TakePin(), kPin);

  SlotTreeItem loggedOut;
  loggedOut.hSession = 5;
  // A logged-out predecessor passes on its session 5 but no login, so the PIN kept until now must
  // go.
  fresh.CarryLoginFrom(loggedOut);
  EXPECT_EQ(fresh.hSession, 5u);
  EXPECT_FALSE(fresh.IsLoggedIn());
  EXPECT_TRUE(fresh.ScrambledPin().empty());
}

TEST_F(SlotTreeItemTest, CopyIsIndependentOfTheOriginal) {
  SlotTreeItem original = FilledRecord();
  SlotTreeItem copy = original;
  EXPECT_EQ(copy.slotId, original.slotId);
  EXPECT_EQ(copy.stateText, original.stateText);
  EXPECT_EQ(copy.TakePin(), kPin);
  EXPECT_EQ(std::memcmp(&copy.tokenInfo, &original.tokenInfo, sizeof copy.tokenInfo), 0);

  // If the two records shared one PIN buffer, this logout would wipe the original's PIN too.
  copy.LogOut();
  copy.hSession = 0;
  EXPECT_TRUE(original.IsLoggedIn());
  EXPECT_EQ(original.hSession, 42u);
  EXPECT_EQ(original.TakePin(), kPin);
}

}  // namespace
