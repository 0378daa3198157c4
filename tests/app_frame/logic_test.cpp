// The window's rules that need no display: the button state table, usability, the
// maximum PIN length and the Details rows.
#include <cstring>

#include <gtest/gtest.h>

#include "app/frame/button_states.h"
#include "app/frame/slot_details.h"

namespace {

// Sets exactly the fields that decide usability, each to a passing value, so that a test can spoil
// one and know that it alone made the difference.
CK_TOKEN_INFO UsableTokenInfo() {
  CK_TOKEN_INFO info{};
  info.flags = CKF_TOKEN_INITIALIZED;
  info.ulMaxPinLen = 16;
  info.ulMinPinLen = 4;
  info.ulTotalPublicMemory = 32768;
  info.ulTotalPrivateMemory = 32768;
  return info;
}

// Builds a present, supported token. Without `usable` the token info keeps its initial state,
// which stands for a blank token; with `loggedIn` the record holds a login.
SlotTreeItem TokenRecord(bool usable, bool loggedIn) {
  SlotTreeItem record;
  record.bIsTokenPresent = record.bIsTokenSupported = true;
  if (usable) record.tokenInfo = UsableTokenInfo();
  if (loggedIn) record.LogIn("40971536");
  return record;
}

struct ButtonCase {
  const char *name;
  SlotTreeItem record;
  // initialize, login, changeUserPin, renameToken, unlockUserPin, changeSoPin, actions,
  // reinitializeLabel, logoutLabel
  std::array<bool, 9> expected;
};

// The order must match the list in ButtonCase: nine bools in a wrong order would still compile and
// compare the wrong buttons.
std::array<bool, 9> Flatten(const ButtonStates &s) {
  return {s.initialize, s.login,       s.changeUserPin,     s.renameToken, s.unlockUserPin,
          s.changeSoPin, s.actions,    s.reinitializeLabel, s.logoutLabel};
}

// Each record differs from a plain one in a single respect, so a failing row points to one rule.
// Login state moves five values: changeUserPin, renameToken, actions and logoutLabel are on only
// when logged in, unlockUserPin only when logged out.
TEST(LogicButtonStates, FollowTheStateTable) {
  SlotTreeItem noToken;
  // Usable in every other way, so only the missing support can turn its buttons off.
  SlotTreeItem unsupported = TokenRecord(true, false);
  unsupported.bIsTokenSupported = false;
  // The errors sit in different fields, tokenRv here and slotRv below, to show that either one is
  // enough. For this logged-in record the six buttons go from mostly true to all false, while the
  // last three values stay true.
  SlotTreeItem tokenError = TokenRecord(true, true);
  tokenError.tokenRv = CKR_TOKEN_NOT_RECOGNIZED;
  SlotTreeItem slotError = TokenRecord(true, false);
  slotError.slotRv = CKR_DEVICE_ERROR;
  // A blank token normally allows initialize and nothing else; the stored error takes away that
  // one too.
  SlotTreeItem blankWithError = TokenRecord(false, false);
  blankWithError.tokenRv = CKR_DEVICE_ERROR;

  const ButtonCase cases[] = {
      {"usable, logged in", TokenRecord(true, true),
       {true, true, true, true, false, true, true, true, true}},
      {"usable, logged out", TokenRecord(true, false),
       {true, true, false, false, true, true, false, true, false}},
      {"not usable", TokenRecord(false, false),
       {true, false, false, false, false, false, false, false, false}},
      {"no token", noToken, {false, false, false, false, false, false, false, false, false}},
      {"not supported", unsupported, {false, false, false, false, false, false, false, false, false}},
      // A stored error turns the buttons off; the labels and Actions items stay as set.
      {"logged in, token error", tokenError,
       {false, false, false, false, false, false, true, true, true}},
      {"logged out, slot error", slotError,
       {false, false, false, false, false, false, false, true, false}},
      {"not usable, token error", blankWithError,
       {false, false, false, false, false, false, false, false, false}},
  };
  for (const ButtonCase &c : cases) {
    EXPECT_EQ(Flatten(ComputeButtonStates(c.record)), c.expected) << c.name;
  }
}

// Starts from a usable record and breaks one requirement at a time, so each must be necessary by
// itself.
TEST(LogicTokenUsable, NeedsInitialisedFlagLimitsAndBothTotals) {
  EXPECT_TRUE(IsTokenUsable(TokenRecord(true, false)));
  using Field = void (*)(CK_TOKEN_INFO &);
  // The lambdas capture nothing, so they convert to plain function pointers and fit in one table.
  const std::pair<const char *, Field> spoilers[] = {
      {"not initialised", [](CK_TOKEN_INFO &i) { i.flags &= ~CKF_TOKEN_INITIALIZED; }},
      {"no maximum PIN length", [](CK_TOKEN_INFO &i) { i.ulMaxPinLen = 0; }},
      {"no minimum PIN length", [](CK_TOKEN_INFO &i) { i.ulMinPinLen = 0; }},
      {"no public memory", [](CK_TOKEN_INFO &i) { i.ulTotalPublicMemory = 0; }},
      {"no private memory", [](CK_TOKEN_INFO &i) { i.ulTotalPrivateMemory = 0; }},
  };
  for (const auto &[name, spoil] : spoilers) {
    // A fresh record for each round, so that one spoiled field does not carry over to the next.
    SlotTreeItem record = TokenRecord(true, false);
    spoil(record.tokenInfo);
    EXPECT_FALSE(IsTokenUsable(record)) << name;
  }
  // "Unavailable" is all bits set, which is not zero.
  SlotTreeItem unavailable = TokenRecord(true, false);
  unavailable.tokenInfo.ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
  EXPECT_TRUE(IsTokenUsable(unavailable));
}

// The match is exact. "VELDA-32" gives 16, but a space for the hyphen, lower case or a trailing
// blank, as in "PLV ", gives 8, so a caller has to pass the model without its padding.
TEST(LogicMaxPinLength, LongOnlyForTheListedModels) {
  for (const char *model : {"VELDA-32", "PLV32", "VELDA", "PLV"}) {
    EXPECT_EQ(MaxPinLengthForModel(model), 16) << model;
  }
  for (const char *model : {"VELDA 32", "velda", "PLV ", "", "VELDA-64"}) {
    EXPECT_EQ(MaxPinLengthForModel(model), 8) << model;
  }
}

// Token text fields have a fixed size, are padded with blanks and have no terminating zero. The
// text must not be longer than `size`, since the copy does not check it.
void SetField(CK_UTF8CHAR *field, size_t size, const char *text) {
  std::memset(field, ' ', size);
  std::memcpy(field, text, std::strlen(text));
}

// A usable token with recognisable values in the fields that the Details tests read back.
SlotTreeItem DetailedRecord() {
  SlotTreeItem record = TokenRecord(true, false);
  SetField(record.slotInfo.slotDescription, sizeof record.slotInfo.slotDescription, "Reader A");
  CK_TOKEN_INFO &info = record.tokenInfo;
  // The label is padded with zeros instead of blanks, so the expected "MY TOKEN" shows that this
  // padding is cut off as well.
  std::memset(info.label, 0, sizeof info.label);
  std::memcpy(info.label, "MY TOKEN", 8);
  SetField(info.model, sizeof info.model, "VELDA-32");
  SetField(info.serialNumber, sizeof info.serialNumber, "VT00000007");
  info.ulMaxPinLen = CK_UNAVAILABLE_INFORMATION;
  info.hardwareVersion = {1, 5};
  return record;
}

TEST(LogicSlotDetails, ReadyTokenGivesAllFifteenValues) {
  const SlotDetails details = DescribeSlot(DetailedRecord(), CKR_OK);
  // Checked with ASSERT because the fixed indexes below would read past the end of a shorter list.
  ASSERT_EQ(details.values.size(), kDetailsRowCount);
  EXPECT_EQ(details.values[0], "Reader A");
  EXPECT_EQ(details.values[3], "MY TOKEN");
  EXPECT_EQ(details.values[5], "VELDA-32");
  EXPECT_EQ(details.values[6], "VT00000007");
  // The unavailable maximum PIN length has all bits set, which reads as -1 when shown as a signed
  // number. The minimum in the next row is an ordinary 4.
  EXPECT_EQ(details.values[8], "-1");
  EXPECT_EQ(details.values[9], "4");
  // The minor version is shown with two digits: {1, 5} becomes "1.05", which keeps it apart from
  // 1.50.
  EXPECT_EQ(details.values[14], "1.05");
  EXPECT_EQ(details.status, "Token is ready.");
  EXPECT_FALSE(details.tokenNotSupported);
  EXPECT_EQ(DetailsLabels()[14], "Token Hardware Version");
}

// Covers the cases in which the token's values cannot be shown. The slot rows 0 to 2 remain in all
// of them; the token rows are either left out or filled with one repeated text.
TEST(LogicSlotDetails, PlaceholdersAndStatusPerCase) {
  SlotTreeItem noToken = DetailedRecord();
  noToken.bIsTokenPresent = false;
  SlotTreeItem blank = DetailedRecord();
  // Without flags the token is no longer marked as initialised, although its limits and memory
  // totals are still set.
  blank.tokenInfo.flags = 0;
  struct Case {
    const char *name;
    SlotTreeItem record;
    // Passed to DescribeSlot as a separate argument; the records themselves carry no error.
    // CKR_TOKEN_NOT_PRESENT is 0xE0, hence the eight-digit "<Error 0x000000E0>".
    CK_RV tokenError;
    size_t rows;
    const char *placeholder;   // rows 3 to 14
    const char *statusStart;
    bool notSupported;
  };
  const Case cases[] = {
      {"no token", noToken, CKR_OK, 3, nullptr, "There is no token present in the slot.", false},
      {"not supported", DetailedRecord(), CKR_TOKEN_NOT_RECOGNIZED, 15,
       "<Token is not supported.>", "Token is not supported.", true},
      {"token gone", DetailedRecord(), CKR_TOKEN_NOT_PRESENT, 15, "<Error 0x000000E0>",
       "Failed to retrieve token info. ", false},
      {"not initialised", blank, CKR_OK, 15, "<Token has not been initialized.>",
       "Token has not been initialized.", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const SlotDetails details = DescribeSlot(c.record, c.tokenError);
    ASSERT_EQ(details.values.size(), c.rows);
    EXPECT_EQ(details.values[0], "Reader A");
    // With no token there are only three rows, so the loop does not run and the null placeholder
    // is never compared.
    for (size_t row = 3; row < details.values.size(); ++row) {
      EXPECT_EQ(details.values[row], c.placeholder) << row;
    }
    // Only the start is compared, because the status for a failed retrieval goes on after the
    // fixed text.
    EXPECT_TRUE(details.status.StartsWith(c.statusStart)) << details.status;
    EXPECT_EQ(details.tokenNotSupported, c.notSupported);
  }
}

}  // namespace
