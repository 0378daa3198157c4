/*
 * Exercises the module's own test controls: injected faults, delays, the call journal, the
 * detector for concurrent calls, and changes to readers and tokens. The fixture finds the controls
 * by name in the loaded module; a test sets one, calls the module through its normal function
 * lists, and checks the answer or the journal entry it left. Tests of the journal rely on it being
 * on after SetUp, whereas a newly loaded module keeps none.
 */
#include "module_fixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

using simtest::kPin;
using simtest::ModuleTest;

class ControlsTest : public ModuleTest {
 protected:
  void SetUp() override
  {
    ModuleTest::SetUp();
    Load();
    // Control only casts the symbol, so the member's declared type must match the module's
    // function exactly; the compiler cannot check it. Load must come first, and a missing symbol
    // throws here instead of leaving a null pointer for a test to call.
    injectFault_ = Module().Control<decltype(injectFault_)>("veldsim_inject_fault");
    setDelay_ = Module().Control<decltype(setDelay_)>("veldsim_set_delay");
    journalSize_ = Module().Control<decltype(journalSize_)>("veldsim_journal_size");
    journalEntry_ = Module().Control<decltype(journalEntry_)>("veldsim_journal_entry_at");
    journalClear_ = Module().Control<decltype(journalClear_)>("veldsim_journal_clear");
    journalEnable_ = Module().Control<decltype(journalEnable_)>("veldsim_journal_enable");
    pinEquals_ = Module().Control<decltype(pinEquals_)>("veldsim_journal_pin_equals");
    violations_ = Module().Control<decltype(violations_)>("veldsim_concurrency_violations");
  }

  // Needs at least one entry, since with an empty journal the index 0 - 1 wraps to the largest
  // size_t. Call it straight after the call of interest, before another one is recorded.
  veldsim_journal_entry LastEntry()
  {
    veldsim_journal_entry entry;
    EXPECT_EQ(journalEntry_(journalSize_() - 1, &entry), CKR_OK);
    return entry;
  }

  // Takes a function's name, how many of its next calls to fault, and the answer they give; a
  // count of 0 removes the fault.
  CK_RV (*injectFault_)(const char *, CK_ULONG, CK_RV) = nullptr;
  CK_RV (*setDelay_)(const char *, CK_ULONG) = nullptr;
  size_t (*journalSize_)() = nullptr;
  CK_RV (*journalEntry_)(size_t, veldsim_journal_entry *) = nullptr;
  void (*journalClear_)() = nullptr;
  void (*journalEnable_)(CK_BBOOL) = nullptr;
  // Compares a PIN with the one at the given index of an entry, which lets a test check a PIN that
  // the entry does not hold in plain form.
  CK_BBOOL (*pinEquals_)(const veldsim_journal_entry *, CK_ULONG, const CK_UTF8CHAR *, CK_ULONG) = nullptr;
  CK_ULONG (*violations_)() = nullptr;
};

TEST_F(ControlsTest, FaultsAnswerTheNextCallsOnly)
{
  CK_SESSION_HANDLE session = Open(slot1_);
  ASSERT_EQ(injectFault_("C_TRV_Login", 2, CKR_DEVICE_ERROR), CKR_OK);
  // A wrong PIN is answered with the number of tries left. From 8, the third call here gives 7;
  // had the two faulted calls reached the token, it would give 5.
  EXPECT_EQ(VendorLogin(session, CKU_USER, "00000000"), CKR_DEVICE_ERROR);
  EXPECT_EQ(VendorLogin(session, CKU_USER, "00000000"), CKR_DEVICE_ERROR);
  // The faulted calls touched nothing: the counter is still full.
  EXPECT_EQ(VendorLogin(session, CKU_USER, "00000000"), 7u);

  CK_TOKEN_INFO info;
  ASSERT_EQ(injectFault_("C_TRV_GetPinMinMax", 1, CKR_DEVICE_ERROR), CKR_OK);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_DEVICE_ERROR);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_OK);
  EXPECT_EQ(injectFault_("C_NoSuchFunction", 1, CKR_DEVICE_ERROR), CKR_ARGUMENTS_BAD);
  ASSERT_EQ(injectFault_("C_GetSlotList", 3, CKR_DEVICE_ERROR), CKR_OK);
  ASSERT_EQ(injectFault_("C_GetSlotList", 0, CKR_OK), CKR_OK);  // removed again
  CK_ULONG count = 0;
  EXPECT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
}

TEST_F(ControlsTest, ADelayedFaultLetsTheFirstCallsRun)
{
  // The two counts are the calls to let through and then the calls to fault.
  auto injectAfter = Module().Control<CK_RV (*)(const char *, CK_ULONG, CK_ULONG, CK_RV)>(
      "veldsim_inject_fault_after");
  ASSERT_NE(injectAfter, nullptr);
  EXPECT_EQ(injectAfter("C_NoSuchFunction", 1, 1, CKR_DEVICE_ERROR), CKR_ARGUMENTS_BAD);
  CK_TOKEN_INFO info;
  // With 2 and 1, the first and second calls run, the third is faulted and the fourth runs again.
  ASSERT_EQ(injectAfter("C_TRV_GetPinMinMax", 2, 1, CKR_DEVICE_ERROR), CKR_OK);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_OK);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_OK);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_DEVICE_ERROR);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_OK);
  // A plain fault set later replaces the delayed one.
  ASSERT_EQ(injectAfter("C_TRV_GetPinMinMax", 1, 1, CKR_DEVICE_ERROR), CKR_OK);
  ASSERT_EQ(injectFault_("C_TRV_GetPinMinMax", 1, CKR_GENERAL_ERROR), CKR_OK);
  // The first call is faulted at once, without the one call that the delayed fault would have let
  // through, and the next one succeeds, so nothing of the older fault is left.
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_GENERAL_ERROR);
  EXPECT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &info), CKR_OK);
}

// True when the bytes occur anywhere in the entry.
bool EntryHolds(const veldsim_journal_entry &entry, const std::string &bytes)
{
  // Searches the raw bytes of the whole struct, so a PIN is found in whichever field it was copied
  // to, even behind the end of a string.
  const auto *begin = reinterpret_cast<const char *>(&entry);
  return std::search(begin, begin + sizeof entry, bytes.begin(), bytes.end()) != begin + sizeof entry;
}

TEST_F(ControlsTest, JournalKeepsCallsAndPinLengthsButNeverPinBytes)
{
  CK_SESSION_HANDLE session = Open(slot1_);
  // Clearing after the session is open keeps that call out, so the login below is the first entry.
  journalClear_();
  EXPECT_EQ(journalSize_(), 0u);
  // The buffer is longer than the PIN, so the comparison with length 9 further down reads a zero
  // byte that belongs to the array.
  CK_UTF8CHAR pin[16] = {'4', '0', '9', '7', '1', '5', '3', '6'};  // zero-filled buffer
  ASSERT_EQ(Vendor().C_TRV_Login(session, CKU_USER, pin, 8), CKR_OK);
  veldsim_journal_entry entry = LastEntry();
  EXPECT_STREQ(entry.function, "C_TRV_Login");
  EXPECT_EQ(std::string(entry.arguments), "hSession=" + std::to_string(session) + " userType=1");
  EXPECT_EQ(entry.rv, CKR_OK);
  ASSERT_EQ(entry.pinCount, 1u);
  EXPECT_EQ(entry.pinLength[0], 8u);
  EXPECT_TRUE(pinEquals_(&entry, 0, pin, 8));
  EXPECT_FALSE(pinEquals_(&entry, 0, pin, 9)) << "the length is part of the PIN";
  EXPECT_FALSE(pinEquals_(&entry, 1, pin, 8)) << "there is no second PIN";
  EXPECT_FALSE(EntryHolds(entry, "40971536"));

  CK_UTF8CHAR oldPin[] = "40971536";
  CK_UTF8CHAR newPin[32] = {'n', 'e', 'w', '-', 'p', 'i', 'n', '!'};
  ASSERT_EQ(P11().C_SetPIN(session, oldPin, 8, newPin, 8), CKR_OK);
  entry = LastEntry();
  EXPECT_STREQ(entry.function, "C_SetPIN");
  // The old PIN has index 0 and the new one index 1, and the checks below would notice if they
  // were swapped.
  ASSERT_EQ(entry.pinCount, 2u);
  EXPECT_TRUE(pinEquals_(&entry, 0, oldPin, 8));
  EXPECT_TRUE(pinEquals_(&entry, 1, newPin, 8));
  EXPECT_FALSE(pinEquals_(&entry, 1, oldPin, 8));
  EXPECT_FALSE(EntryHolds(entry, "new-pin!"));
  EXPECT_FALSE(EntryHolds(entry, "40971536"));
  EXPECT_TRUE(entry.pinPresent[0] && entry.pinPresent[1]);
  std::memset(&entry, 0, sizeof entry);

  // The login and C_SetPIN. Reading entries and comparing PINs add none of their own.
  EXPECT_EQ(journalSize_(), 2u);
  journalClear_();
  EXPECT_EQ(journalSize_(), 0u);
  EXPECT_EQ(journalEntry_(0, &entry), CKR_ARGUMENTS_BAD);
}

TEST_F(ControlsTest, JournalKeepsNothingWhileItIsOff)
{
  journalClear_();
  // The count goes from 0 with the journal off, to 1 after a call with it on, and stays at 1 after
  // another call with it off.
  journalEnable_(CK_FALSE);
  CK_ULONG count = 0;
  ASSERT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  EXPECT_EQ(journalSize_(), 0u);
  journalEnable_(CK_TRUE);
  ASSERT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  EXPECT_EQ(journalSize_(), 1u);
  journalEnable_(CK_FALSE);
  ASSERT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  EXPECT_EQ(journalSize_(), 1u) << "switching it off keeps what it holds";
}

// Each test runs in a process of its own: a module loaded for the first time keeps no
// journal until a test switches it on.
using FreshModuleTest = simtest::TempRootTest;

TEST_F(FreshModuleTest, TheJournalIsOffWhenTheModuleIsLoaded)
{
  simtoken::CreateDeviceState(Root(), {}, false);
  // Loaded directly instead of through ControlsTest, whose SetUp leaves the journal on. The device
  // state is created first so that the module finds it when it is initialised.
  simtest::LoadedModule module;
  ASSERT_EQ(module->C_Initialize(nullptr), CKR_OK);
  CK_ULONG count = 0;
  EXPECT_EQ(module->C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  EXPECT_EQ(module.Control<size_t (*)()>("veldsim_journal_size")(), 0u);
  // The destructor of module calls C_Finalize once more and ignores its answer.
  EXPECT_EQ(module->C_Finalize(nullptr), CKR_OK);
}

TEST_F(ControlsTest, JournalRecordsFaultsAndArguments)
{
  journalClear_();
  injectFault_("C_GetTokenInfo", 1, CKR_DEVICE_REMOVED);
  CK_TOKEN_INFO info;
  EXPECT_EQ(P11().C_GetTokenInfo(slot1_, &info), CKR_DEVICE_REMOVED);
  CK_ULONG count = 0;
  P11().C_GetSlotList(CK_TRUE, nullptr, &count);
  // The faulted call is recorded with the answer it was given, while setting the fault leaves no
  // entry.
  ASSERT_EQ(journalSize_(), 2u);
  veldsim_journal_entry entry;
  ASSERT_EQ(journalEntry_(0, &entry), CKR_OK);
  EXPECT_STREQ(entry.function, "C_GetTokenInfo");
  EXPECT_EQ(entry.rv, CKR_DEVICE_REMOVED);
  EXPECT_EQ(std::string(entry.arguments), "slotID=" + std::to_string(slot1_));
  EXPECT_EQ(entry.pinCount, 0u);
  ASSERT_EQ(journalEntry_(1, &entry), CKR_OK);
  // CK_TRUE is shown as 1 and the null list pointer as 0.
  EXPECT_EQ(std::string(entry.arguments), "tokenPresent=1 pSlotList=0");
}

// While one thread sits in a delayed C_GetSlotList, the main thread calls in until its
// call answers something other than normally (or the slow call is over); returns that.
CK_RV IntrudeWhileSlow(CK_FUNCTION_LIST &p11, const std::function<CK_RV()> &call, CK_RV normally)
{
  std::atomic<bool> done{false};
  // Needs no atomic, unlike done: the main thread reads it only after join().
  CK_RV slowResult = CKR_GENERAL_ERROR;
  std::thread slow([&] {
    CK_ULONG count = 0;
    slowResult = p11.C_GetSlotList(CK_FALSE, nullptr, &count);
    done = true;
  });
  CK_RV intruder = normally;
  // Stops at the first unusual answer, so one run adds just one violation to the count. The pause
  // lets the slow thread get inside, and done is tested again after it because the slow call may
  // have ended meanwhile.
  while (!done && intruder == normally) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!done) intruder = call();
  }
  slow.join();
  EXPECT_EQ(slowResult, CKR_OK);
  return intruder;
}

TEST_F(ControlsTest, DetectorFiresWhenTwoThreadsAreInside)
{
  // 300 ms leaves room for many rounds of the 5 ms loop while the slow call is inside.
  ASSERT_EQ(setDelay_("C_GetSlotList", 300), CKR_OK);
  CK_TOKEN_INFO info;
  EXPECT_EQ(IntrudeWhileSlow(P11(), [&] { return P11().C_GetTokenInfo(slot1_, &info); }, CKR_OK),
            CKR_FUNCTION_FAILED);
  EXPECT_EQ(violations_(), 1u);
  // One thread at a time is fine again.
  EXPECT_EQ(P11().C_GetTokenInfo(slot1_, &info), CKR_OK);
  EXPECT_EQ(violations_(), 1u);
  // A vendor PIN call answers outside 1 to 14, which would read as tries left.
  CK_SESSION_HANDLE session = Open(slot1_);
  // User type 2 is refused in normal use, so the repeated calls neither log in nor change their
  // answer. The intruding call must not get CKR_FUNCTION_FAILED here: its value is 6, which from
  // this function would mean six tries left.
  EXPECT_EQ(IntrudeWhileSlow(P11(), [&] { return VendorLogin(session, 2, kPin); }, CKR_USER_TYPE_INVALID),
            CKR_DEVICE_ERROR);
  EXPECT_EQ(violations_(), 2u);
}

TEST_F(ControlsTest, ApplicationThatAllowsThreadsIsSerialisedInstead)
{
  // Locking is agreed in C_Initialize, so the module has to be finalized and initialised again
  // with the flag. The mutex callbacks stay null, which with CKF_OS_LOCKING_OK tells a PKCS #11
  // module to use the system's own locks.
  ASSERT_EQ(P11().C_Finalize(nullptr), CKR_OK);
  CK_C_INITIALIZE_ARGS args{};
  args.flags = CKF_OS_LOCKING_OK;
  ASSERT_EQ(P11().C_Initialize(&args), CKR_OK);
  ASSERT_EQ(setDelay_("C_GetSlotList", 100), CKR_OK);
  // One element for each thread, so they share no variable. Both start as errors, and only a
  // finished call can turn them into CKR_OK.
  CK_RV results[2] = {CKR_GENERAL_ERROR, CKR_GENERAL_ERROR};
  std::thread first([&] {
    CK_ULONG count = 0;
    results[0] = P11().C_GetSlotList(CK_FALSE, nullptr, &count);
  });
  std::thread second([&] {
    CK_ULONG count = 0;
    results[1] = P11().C_GetSlotList(CK_FALSE, nullptr, &count);
  });
  first.join();
  second.join();
  EXPECT_EQ(results[0], CKR_OK);
  EXPECT_EQ(results[1], CKR_OK);
  // With both calls delayed by 100 ms they would overlap if nothing held one back; zero violations
  // shows that one waited for the other.
  EXPECT_EQ(violations_(), 0u);
}

TEST_F(ControlsTest, ReaderAndTokenChangesInProcess)
{
  auto addReader = Module().Control<CK_RV (*)(const char *, CK_SLOT_ID *)>("veldsim_add_reader");
  auto insert = Module().Control<CK_RV (*)(CK_SLOT_ID, const char *, const char *, CK_BBOOL)>("veldsim_insert_token");
  auto remove = Module().Control<CK_RV (*)(CK_SLOT_ID)>("veldsim_remove_token");
  auto reinsert = Module().Control<CK_RV (*)(CK_SLOT_ID, const char *)>("veldsim_reinsert_token");
  auto removeReader = Module().Control<CK_RV (*)(CK_SLOT_ID)>("veldsim_remove_reader");

  CK_SLOT_ID added = 0;
  ASSERT_EQ(addReader("Reader Four", &added), CKR_OK);
  CK_ULONG count = 0;
  ASSERT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_OK);
  // The fixture's three readers and the one just added.
  EXPECT_EQ(count, 4u);
  ASSERT_EQ(insert(added, "NEW-1", "Inserted", CK_TRUE), CKR_OK);
  EXPECT_EQ(simtest::Trimmed(TokenInfo(added).label, 32), "Inserted");
  EXPECT_EQ(insert(added, "NEW-2", "Again", CK_TRUE), CKR_ARGUMENTS_BAD);  // reader not empty
  // The last argument says whether the token is supported. An unsupported one occupies the reader,
  // but asking for its details gives CKR_TOKEN_NOT_RECOGNIZED.
  ASSERT_EQ(insert(slot2_, nullptr, nullptr, CK_FALSE), CKR_OK);
  CK_TOKEN_INFO info;
  EXPECT_EQ(P11().C_GetTokenInfo(slot2_, &info), CKR_TOKEN_NOT_RECOGNIZED);

  // Opened before the token is taken out, to show that the removal ends its sessions: the handle
  // is invalid afterwards.
  CK_SESSION_HANDLE session = Open(added);
  ASSERT_EQ(remove(added), CKR_OK);
  EXPECT_EQ(P11().C_GetTokenInfo(added, &info), CKR_TOKEN_NOT_PRESENT);
  CK_BBOOL verified = 0;
  EXPECT_EQ(Vendor().C_TRV_PINVerificationStatus(session, &verified), CKR_SESSION_HANDLE_INVALID);
  ASSERT_EQ(reinsert(added, "NEW-1"), CKR_OK);
  EXPECT_EQ(simtest::Trimmed(TokenInfo(added).serialNumber, 16), "NEW-1");
  // The token is still inserted, which does not stop the removal. The slot ID itself is then
  // unknown, a different answer from the empty reader's CKR_TOKEN_NOT_PRESENT above.
  ASSERT_EQ(removeReader(added), CKR_OK);
  EXPECT_EQ(P11().C_GetTokenInfo(added, &info), CKR_SLOT_ID_INVALID);
}

}  // namespace
