// The rebuild of the slot records from the simulated module, and the carry-over of logins.
#include "app/polling/slot_list_builder.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "memory_scan.h"
#include "sim_module_test.h"
#include "token/random_pin.h"
#include "token/test_log.h"

namespace polltest {
namespace {

// Insert gives tokens the factory PINs, so LogIn works only while this is the factory user PIN.
// The carry-over tests also compare it with the PIN kept in the record.
const char kPin[] = "40971536";

// The field has a fixed width and no terminator, so the length comes from sizeof. A serial that
// was never read therefore gives sixteen NUL characters and not an empty string.
std::string Serial(const SlotTreeItem &record) {
  return std::string(reinterpret_cast<const char *>(record.tokenInfo.serialNumber),
                     sizeof record.tokenInfo.serialNumber);
}

// Serial numbers fill their field with blanks: "CASE-1" becomes its six characters and ten blanks.
// Expected values must go through here before they are compared with Serial().
std::string Padded(std::string serial) {
  serial.resize(16, ' ');
  return serial;
}

class SlotListBuilderTest : public SimModuleTest {
 protected:
  // As the window does it: count, keep a copy of the records of before, rebuild.
  SlotListBuildResult Rebuild() {
    // A null buffer asks for the number of slots only, and CK_FALSE counts the empty readers too.
    CK_ULONG count = 0;
    EXPECT_EQ(Cryptoki().GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
    return RebuildWith(count);
  }
  // Takes the count from the caller, so a test can hand in one that doesn't match the readers. It
  // also makes no module call of its own before the builder runs, which matters when a fault is
  // waiting for the next call.
  SlotListBuildResult RebuildWith(CK_ULONG count) {
    // The copy has to be made before the call, as the builder writes m_records while it still
    // needs the logins of before.
    SlotTreeItems old = m_records;
    return BuildSlotRecords(Cryptoki(), count, old, m_records);
  }
  // A login as the login workflow leaves it.
  void LogIn(SlotTreeItem &record) {
    // The session must exist before the login, and the record takes the PIN only after the module
    // accepted it. A failing ASSERT leaves just this helper; the calling test goes on.
    ASSERT_EQ(Cryptoki().OpenSession(record.slotId, &record.hSession), CKR_OK);
    ASSERT_EQ(Cryptoki().LogIn(CKU_USER, record.hSession, kPin), CKR_OK);
    record.LogIn(kPin);
  }
  // Asks the module and not the record, so it shows whether the login really took place on that
  // session. If the call fails, the answer is false.
  bool Verified(CK_SESSION_HANDLE session) {
    CK_BBOOL verified = CK_FALSE;
    EXPECT_EQ(Cryptoki().GetPinVerificationStatus(session, &verified), CKR_OK);
    return verified == CK_TRUE;
  }
  // A logout has to clear all three together: the flag, the kept PIN and the session handle. A
  // leftover PIN or handle could be carried over by a later rebuild.
  void ExpectLoggedOut(const SlotTreeItem &record) {
    EXPECT_FALSE(record.IsLoggedIn());
    EXPECT_TRUE(record.ScrambledPin().empty());
    EXPECT_EQ(record.hSession, 0u);
  }

  // Lives as long as the test, so the result of one rebuild is the old state of the next.
  SlotTreeItems m_records;
};

// One reader, prepared per case.
struct SlotCase {
  const char *name;
  // Runs once the reader exists and before the rebuild; faults armed here hit the calls of the
  // builder.
  std::function<void(SlotListBuilderTest &, CK_SLOT_ID)> prepare;
  SlotState state;
  const char *stateText;
  // Expected of both bIsTokenPresent and bIsTokenSupported. The UnsupportedToken case has true
  // here as well; only its tokenRv tells it apart from a readable token.
  bool tokenPresent;
  CK_RV slotRv;
  CK_RV tokenRv;
  // False expects the serial number field to be all NUL bytes, even where a token with a serial
  // number is in the reader.
  bool serialRead;
};

class SlotCaseTest : public SlotListBuilderTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotCaseTest, FillsTheRecordOfTheSlot) {
  const SlotCase &c = GetParam();
  const CK_SLOT_ID slot = AddReader("Reader A");
  c.prepare(*this, slot);

  const SlotListBuildResult result = RebuildWith(1);

  ASSERT_EQ(result.rv, CKR_OK);
  ASSERT_EQ(result.recordCount, 1u);
  ASSERT_EQ(result.slotIds, std::vector<CK_SLOT_ID>{slot});
  const SlotTreeItem &record = m_records[0];
  EXPECT_EQ(record.slotId, slot);
  EXPECT_EQ(record.state, c.state);
  EXPECT_EQ(record.stateText, wxString(c.stateText));
  EXPECT_EQ(record.bIsTokenPresent, c.tokenPresent);
  EXPECT_EQ(record.bIsTokenSupported, c.tokenPresent);
  EXPECT_EQ(record.slotRv, c.slotRv);
  EXPECT_EQ(record.tokenRv, c.tokenRv);
  EXPECT_EQ(Serial(record), c.serialRead ? Padded("CASE-1") : std::string(16, '\0'));
  // The builder fills in module data only; the record is not yet tied to an item of the tree.
  EXPECT_FALSE(record.itemId.IsOk());
  ExpectLoggedOut(record);
  // With one reader, the records from index 1 on must be marked free, so that nobody takes them
  // for slots.
  for (std::size_t i = 1; i < m_records.size(); ++i) EXPECT_EQ(m_records[i].slotId, kNoSlotId);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SlotCaseTest,
    ::testing::Values(
        SlotCase{"EmptyReader", [](auto &, CK_SLOT_ID) {}, SLOT_STATE_NO_CARD_PRESENT,
                 "No Card Present", false, CKR_OK, CKR_OK, false},
        SlotCase{"Token", [](auto &t, CK_SLOT_ID s) { t.Insert(s, "CASE-1"); },
                 SLOT_STATE_CARD_PRESENT, "Card Present", true, CKR_OK, CKR_OK, true},
        SlotCase{"UnsupportedToken", [](auto &t, CK_SLOT_ID s) { t.Insert(s, "CASE-1", false); },
                 SLOT_STATE_CARD_PRESENT, "Card Present", true, CKR_OK,
                 CKR_TOKEN_NOT_RECOGNIZED, false},
        SlotCase{"SlotInfoFails",
                 [](auto &t, CK_SLOT_ID s) {
                   // The fault counts for one call, so the builder's single question about this
                   // slot fails. The token is then not looked at: it counts as absent and tokenRv
                   // stays CKR_OK. CKR_DEVICE_ERROR is 0x30, which gives the number in the state
                   // text.
                   t.Insert(s, "CASE-1");
                   t.Controls().InjectFault("C_GetSlotInfo", 1, CKR_DEVICE_ERROR);
                 },
                 SLOT_STATE_SLOT_INFO_ERROR, "C_GetSlotInfo Error 0x00000030", false,
                 CKR_DEVICE_ERROR, CKR_OK, false},
        SlotCase{"TokenInfoFails",
                 [](auto &t, CK_SLOT_ID s) {
                   // Here the slot information was read before the failure, so the token still
                   // counts as present and only tokenRv carries the error.
                   t.Insert(s, "CASE-1");
                   t.Controls().InjectFault("C_GetTokenInfo", 1, CKR_DEVICE_ERROR);
                 },
                 SLOT_STATE_TOKEN_INFO_ERROR, "Error 0x00000030", true, CKR_OK,
                 CKR_DEVICE_ERROR, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(SlotListBuilderTest, MoreThanSixteenSlotsFillSixteenRecords) {
  for (int i = 0; i < 18; ++i) AddReader("Reader " + std::to_string(i));
  // Leaves only the calls of the rebuild in the journal for the count at the end.
  Controls().ClearJournal();

  const SlotListBuildResult result = RebuildWith(18);

  ASSERT_EQ(result.rv, CKR_OK);
  // The list of slot IDs is not cut: all 18 are returned, while the records stop at sixteen.
  ASSERT_EQ(result.slotIds.size(), 18u);
  EXPECT_EQ(result.recordCount, kSlotTreeItemCount);
  for (std::size_t i = 0; i < kSlotTreeItemCount; ++i) {
    EXPECT_EQ(m_records[i].slotId, result.slotIds[i]);
  }
  // The two slots without a record are not asked for their information either.
  EXPECT_EQ(Controls().TakeJournal()->Count("C_GetSlotInfo"), kSlotTreeItemCount);
}

// The count the window hands in is from the poll; readers may come and go before the list.
struct CountCase {
  const char *name;
  // Goes to the builder as it is and may be smaller or larger than the number of readers.
  CK_ULONG countGiven;
  std::size_t readers;
};

class CountChangeTest : public SlotListBuilderTest,
                        public ::testing::WithParamInterface<CountCase> {};

TEST_P(CountChangeTest, BuildsOneRecordPerSlotListed) {
  const CountCase &c = GetParam();
  std::vector<CK_SLOT_ID> slots;
  for (std::size_t i = 0; i < c.readers; ++i) slots.push_back(AddReader("R" + std::to_string(i)));

  const SlotListBuildResult result = RebuildWith(c.countGiven);

  ASSERT_EQ(result.rv, CKR_OK);
  // The whole list has to arrive in the module's order, whatever count was given.
  EXPECT_EQ(result.slotIds, slots);
  ASSERT_EQ(result.recordCount, c.readers);
  for (std::size_t i = 0; i < c.readers; ++i) {
    EXPECT_EQ(m_records[i].slotId, slots[i]);
    EXPECT_EQ(m_records[i].state, SLOT_STATE_NO_CARD_PRESENT);
  }
  // The first record behind the listed slots is free. With a given count of 3 and two readers,
  // that is record 2, which must not be filled from the outdated count.
  EXPECT_EQ(m_records[c.readers].slotId, kNoSlotId);
}

// ReaderAdded gives 1 while three readers are listed, so a buffer sized by the given count alone
// would be too small. In BeyondReason, ~0 - 4 is the unsigned form of -5.
INSTANTIATE_TEST_SUITE_P(Cases, CountChangeTest,
                         ::testing::Values(CountCase{"Same", 3, 3}, CountCase{"ReaderAdded", 1, 3},
                                           CountCase{"FromZero", 0, 2},
                                           CountCase{"ReaderRemoved", 3, 2},
                                           // A count beyond reason, as a negative one
                                           // turns out: no buffer of that size.
                                           CountCase{"BeyondReason", ~CK_ULONG{0} - 4, 2}),
                         [](const auto &info) { return std::string(info.param.name); });

// The record is logged in first, so the test also shows that a failed list drops a login and
// doesn't leave it in a stale record.
TEST_F(SlotListBuilderTest, AFailedSlotListLeavesEveryRecordReset) {
  const CK_SLOT_ID slot = AddReader("Reader A");
  Insert(slot);
  Rebuild();
  LogIn(m_records[0]);
  Controls().InjectFault("C_GetSlotList", 1, CKR_DEVICE_ERROR);

  // Rebuild() would spend the single fault on its own count call; this way it hits the call inside
  // the builder.
  const SlotListBuildResult result = RebuildWith(1);

  EXPECT_EQ(result.rv, CKR_DEVICE_ERROR);
  EXPECT_TRUE(result.slotIds.empty());
  EXPECT_EQ(result.recordCount, 0u);
  for (const SlotTreeItem &record : m_records) {
    EXPECT_EQ(record.slotId, kNoSlotId);
    EXPECT_EQ(record.state, kSlotStateFree);
    ExpectLoggedOut(record);
  }
}

TEST_F(SlotListBuilderTest, TracesTheSerialNumbersItReadsAndCompares) {
  const CK_SLOT_ID slot = AddReader("Reader A");
  Insert(slot, "TRACE-1");
  // The first rebuild supplies the old records. Only the second has a serial number to compare
  // with, and only that one is logged.
  Rebuild();
  theTestLog.SetEnabled(true);
  Rebuild();
  theTestLog.SetEnabled(false);

  std::ifstream file(theTestLog.Path(), std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // The trace holds the serial number at its full width, blanks included.
  const std::string expected = "ON POLL SERIAL NUMBER\t" + Padded("TRACE-1");
  EXPECT_NE(text.str().find(expected), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("ON POLL SERIAL NUMBER CMP\t" + Padded("TRACE-1")), std::string::npos);
}

// Starts each test with a token logged in at reader A, which is record 0, and with readers B and C
// empty. The tests then change the devices, rebuild and look at which record has the login and
// which session calls that took.
class CarryOverTest : public SlotListBuilderTest {
 protected:
  void SetUp() override {
    SlotListBuilderTest::SetUp();
    m_a = AddReader("Reader A");
    m_b = AddReader("Reader B");
    m_c = AddReader("Reader C");
    m_serial = Insert(m_a, "MOVER-1");
    Rebuild();
    LogIn(m_records[0]);
    // LogIn itself opens a session and logs in; without this, those calls would show up in
    // SessionCalls().
    Controls().ClearJournal();
  }

  // Taking the journal empties it, so a second call returns only what happened since the first.
  // Other functions are filtered out, and the call order is kept.
  std::vector<std::string> SessionCalls() {
    return Controls().TakeJournal()->Functions({"C_CloseSession", "C_OpenSession", "C_TRV_Login"});
  }

  CK_SLOT_ID m_a = 0, m_b = 0, m_c = 0;
  std::string m_serial;
};

// For the same token in the same slot the old handle is simply taken over; a new login would show
// as a different handle or as a session call.
TEST_F(CarryOverTest, ATokenThatStaysKeepsItsSessionWithoutAModuleCall) {
  const CK_SESSION_HANDLE session = m_records[0].hSession;
  Rebuild();
  EXPECT_TRUE(m_records[0].IsLoggedIn());
  EXPECT_EQ(m_records[0].hSession, session);
  EXPECT_EQ(m_records[0].TakePin(), wxString(kPin));
  EXPECT_TRUE(SessionCalls().empty());
}

// With one array in both roles, a builder that reset the new records before reading the old ones
// would lose the login.
TEST_F(CarryOverTest, TheSameArrayAsOldAndNewKeepsTheLogin) {
  CK_ULONG count = 3;
  BuildSlotRecords(Cryptoki(), count, m_records, m_records);
  EXPECT_TRUE(m_records[0].IsLoggedIn());
  EXPECT_NE(m_records[0].hSession, 0u);
}

TEST_F(CarryOverTest, AMovedTokenIsLoggedInAgainOnANewSessionOfItsNewSlot) {
  const CK_SESSION_HANDLE oldSession = m_records[0].hSession;
  Move(m_a, m_b);

  Rebuild();

  ExpectLoggedOut(m_records[0]);
  const SlotTreeItem &moved = m_records[1];
  ASSERT_EQ(moved.slotId, m_b);
  EXPECT_TRUE(moved.IsLoggedIn());
  EXPECT_NE(moved.hSession, 0u);
  EXPECT_NE(moved.hSession, oldSession);
  EXPECT_EQ(moved.TakePin(), wxString(kPin));
  EXPECT_TRUE(Verified(moved.hSession));

  // Kept in a variable because Find() returns pointers into its entries, and because taking the
  // journal a second time would find it empty.
  const auto journal = Controls().TakeJournal();
  // The session of the old slot is closed before the new one is opened, and the login comes last,
  // on the new session.
  EXPECT_EQ(journal->Functions({"C_CloseSession", "C_OpenSession", "C_TRV_Login"}),
            (std::vector<std::string>{"C_CloseSession", "C_OpenSession", "C_TRV_Login"}));
  EXPECT_NE(std::string(journal->Find("C_CloseSession")->arguments)
                .find("hSession=" + std::to_string(oldSession)),
            std::string::npos);
  EXPECT_NE(std::string(journal->Find("C_OpenSession")->arguments)
                .find("slotID=" + std::to_string(m_b)),
            std::string::npos);
  const veldsim_journal_entry *login = journal->Find("C_TRV_Login");
  ASSERT_EQ(login->pinCount, 1u);
  ASSERT_EQ(login->pinLength[0], std::strlen(kPin));
  EXPECT_TRUE(Controls().PinEquals(*login, 0, kPin));
}

// The plain PIN taken out of the record for the new login is wiped once it was used.
TEST_F(CarryOverTest, NoPlainCopyOfTheKeptPinIsLeftOnceTheMovedTokenIsLoggedInAgain) {
  if (!testsupport::CanSearchMemory()) GTEST_SKIP() << "memory cannot be searched in this build";
  // The test keeps the new PIN only in shifted form, so that its own copy is not found by the
  // search: '0' (0x30) is held as 0x71 and turned back by subtracting 0x41.
  constexpr unsigned char kShift = 0x41;
  constexpr std::size_t kPinLength = 8;
  const std::string shifted = testsupport::FreshShiftedDigits(kPinLength, kShift);
  {
    wxString pin;
    // Without the reserve, growing the string could leave parts of the plain PIN in freed buffers,
    // and the search would blame the builder for them.
    pin.reserve(kPinLength);
    for (const char c : shifted) pin += wxUniChar(static_cast<unsigned char>(c - kShift));
    // A fresh PIN replaces kPin, which is a constant of this program and would always be found in
    // memory. Token and record must both get it, or the login after the move fails.
    ASSERT_EQ(Cryptoki().SetPIN(m_records[0].hSession, kPin, pin), CKR_OK);
    m_records[0].StorePin(pin);
    WipeString(pin);
  }
  Move(m_a, m_b);

  testsupport::FreedMemoryKept kept;
  Rebuild();

  // These must hold first: without a successful new login the PIN may never have been unpacked,
  // and the search below would prove nothing.
  ASSERT_EQ(m_records[1].slotId, m_b);
  ASSERT_TRUE(m_records[1].IsLoggedIn());
  ASSERT_TRUE(Verified(m_records[1].hSession));
  // The needle is passed in shifted form together with its shift, so the search doesn't bring
  // along the plain text it looks for. An empty result means no match.
  EXPECT_EQ(testsupport::FindInWritableMemory(testsupport::ShiftedWideNeedle(shifted, kShift), kShift), "")
      << "a plain copy of the kept PIN is left in this mapping";
}

// A move whose new session or login fails: one call of the module fails.
struct MoveFailureCase {
  const char *name;
  // Only the first call of this function fails; a second attempt would succeed and so be noticed.
  const char *failing;
  CK_RV rv;
  // The session calls expected in the rebuild that meets the fault, in order.
  std::vector<std::string> calls;
};

class MoveFailureTest : public CarryOverTest,
                        public ::testing::WithParamInterface<MoveFailureCase> {};

TEST_P(MoveFailureTest, LeavesTheRecordLoggedOutAndThePinIsNeverTriedAgain) {
  const MoveFailureCase &c = GetParam();
  Move(m_a, m_b);
  Controls().InjectFault(c.failing, 1, c.rv);

  Rebuild();

  ASSERT_EQ(m_records[1].slotId, m_b);
  ExpectLoggedOut(m_records[1]);
  // Also empties the journal, so the last check of this test covers the later rebuilds only.
  EXPECT_EQ(SessionCalls(), c.calls);

  // Another move is what would trigger a new login if the PIN were still kept. The second rebuild
  // then covers the token at rest. Repeating a refused PIN could use up the token's tries.
  Move(m_b, m_c);
  Rebuild();
  Rebuild();
  ASSERT_EQ(m_records[2].slotId, m_c);
  ExpectLoggedOut(m_records[2]);
  EXPECT_TRUE(SessionCalls().empty());
}

// After a refused login the list ends with a second C_CloseSession, for the new session. If
// opening fails, there is no session to log in on or to close.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveFailureTest,
    ::testing::Values(
        // The session opened for the login is closed again.
        MoveFailureCase{"Login", "C_TRV_Login", CKR_PIN_INCORRECT,
                        {"C_CloseSession", "C_OpenSession", "C_TRV_Login", "C_CloseSession"}},
        MoveFailureCase{"NewSession", "C_OpenSession", CKR_SESSION_COUNT,
                        {"C_CloseSession", "C_OpenSession"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CarryOverTest, OfTwoTokensWithOneSerialOnlyOneTakesTheLogin) {
  const std::string other = Insert(m_b, "OTHER-1");
  // The token is inserted under its own serial number and renamed afterwards in the device state.
  // Readers without a token, such as C, are passed over.
  Change([&](simtoken::DeviceState &s) {
    for (auto &reader : s.readers) {
      if (reader.token && reader.token->serial == other) reader.token->serial = m_serial;
    }
  });
  const CK_SESSION_HANDLE session = m_records[0].hSession;

  Rebuild();

  ASSERT_EQ(Serial(m_records[1]), Serial(m_records[0]));
  EXPECT_TRUE(m_records[0].IsLoggedIn());
  // The token that never left its slot keeps the login; its twin in B gets neither session nor
  // PIN.
  EXPECT_EQ(m_records[0].hSession, session);
  ExpectLoggedOut(m_records[1]);
  EXPECT_TRUE(SessionCalls().empty());
}

TEST_F(CarryOverTest, ATokenPulledAndPutBackIsLoggedOut) {
  Remove(m_a);
  // This rebuild sees the empty reader and drops the login, so nothing is left to carry over when
  // the same serial number returns.
  Rebuild();
  EXPECT_EQ(m_records[0].state, SLOT_STATE_NO_CARD_PRESENT);
  ExpectLoggedOut(m_records[0]);

  PutBack(m_a, m_serial);
  Rebuild();
  EXPECT_EQ(m_records[0].state, SLOT_STATE_CARD_PRESENT);
  EXPECT_EQ(Serial(m_records[0]), Padded(m_serial));
  ExpectLoggedOut(m_records[0]);
  // Covers both rebuilds: the session of the pulled token is not closed by a call either.
  EXPECT_TRUE(SessionCalls().empty());
}

}  // namespace
}  // namespace polltest
