#include "module_fixture.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using simtest::kPin;
using simtest::ModuleTest;

// The pointer is good only while the string lives and keeps its size. The helpers below take their
// PINs by value to have such a string.
CK_UTF8CHAR_PTR Utf8(std::string &s) { return reinterpret_cast<CK_UTF8CHAR_PTR>(s.data()); }

class LoginTest : public ModuleTest {
 protected:
  void SetUp() override
  {
    ModuleTest::SetUp();
    Load();
    session_ = Open(slot1_);
  }

  CK_RV SetPin(std::string oldPin, std::string newPin)
  {
    return P11().C_SetPIN(session_, Utf8(oldPin), oldPin.size(), Utf8(newPin), newPin.size());
  }

  // Takes the SO PIN in the call itself, so nobody has to be logged in.
  CK_RV Unblock(std::string soPin, std::string newPin)
  {
    return Vendor().C_TRV_UnblockUserPIN(session_, Utf8(soPin), soPin.size(), Utf8(newPin), newPin.size());
  }

  CK_SESSION_HANDLE session_ = 0;
};

TEST_F(LoginTest, WrongPinsCountDownToALock)
{
  // The factory token allows 8 tries. The first wrong PIN leaves 7, the seventh leaves 1, and the
  // eighth locks the PIN instead of answering 0.
  for (CK_RV expected : std::vector<CK_RV>{7, 6, 5, 4, 3, 2, 1, CKR_PIN_LOCKED})
    EXPECT_EQ(VendorLogin(session_, CKU_USER, "00000000"), expected);
  // Once locked, even the right PIN is refused.
  EXPECT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_PIN_LOCKED);
  EXPECT_TRUE(TokenInfo(slot1_).flags & CKF_USER_PIN_LOCKED);
  // The SO PIN has its own counter.
  EXPECT_EQ(VendorLogin(session_, CKU_SO, kPin), CKR_OK);
}

TEST_F(LoginTest, MoreThanFourteenTriesLeftIsAPlainWrongPin)
{
  ChangeDevices([&](simtoken::DeviceState &s) {
    auto &pin = simtoken::FindReader(s, slot1_)->token->userPin;
    // Limit and remaining tries are raised together, so the counter starts full.
    pin.errorLimit = pin.triesLeft = 20;
  });
  EXPECT_EQ(VendorLogin(session_, CKU_USER, "1"), CKR_PIN_INCORRECT);  // 19 left
  // Takes the counter from 19 to 15. The next wrong PIN leaves 14, the highest count that is given
  // as a number.
  for (int i = 0; i < 4; ++i) VendorLogin(session_, CKU_USER, "1");
  EXPECT_EQ(VendorLogin(session_, CKU_USER, "1"), 14u);
  EXPECT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
}

TEST_F(LoginTest, StandardLoginNeverAnswersTriesLeft)
{
  std::string wrong = "00000000";
  // The same mistake gives 7 through the vendor login. In the standard that value is
  // CKR_ARGUMENTS_BAD, so the standard call has to answer with a proper code.
  EXPECT_EQ(P11().C_Login(session_, CKU_USER, Utf8(wrong), wrong.size()), CKR_PIN_INCORRECT);
  std::string right = kPin;
  EXPECT_EQ(P11().C_Login(session_, CKU_USER, Utf8(right), right.size()), CKR_OK);
}

TEST_F(LoginTest, AlreadyLoggedInAndAnotherUser)
{
  // Nobody is logged in yet, so there is nothing to end.
  EXPECT_EQ(P11().C_Logout(session_), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  EXPECT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_USER_ALREADY_LOGGED_IN);
  EXPECT_EQ(VendorLogin(session_, CKU_SO, kPin), CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  // The login belongs to the token: another session of this process shares it.
  CK_SESSION_HANDLE other = Open(slot1_);
  EXPECT_EQ(VendorLogin(other, CKU_USER, kPin), CKR_USER_ALREADY_LOGGED_IN);
  // Logging out through one session ends the login for the other one too.
  EXPECT_EQ(P11().C_Logout(other), CKR_OK);
  EXPECT_EQ(PinVerified(session_), CK_FALSE);
  EXPECT_EQ(VendorLogin(session_, 2, kPin), CKR_USER_TYPE_INVALID);
  EXPECT_EQ(VendorLogin(4242, CKU_USER, kPin), CKR_SESSION_HANDLE_INVALID);
}

// 1 to 14 mean tries left, so no other failure of the vendor PIN calls may take these values.
TEST_F(LoginTest, VendorPinCallsKeepOtherFailuresOutOfTheTriesRange)
{
  // A null PIN is CKR_ARGUMENTS_BAD in the standard call below, but that code is 7 and would read
  // here as seven tries left.
  EXPECT_EQ(Vendor().C_TRV_Login(session_, CKU_USER, nullptr, 4), CKR_PIN_INVALID);
  EXPECT_EQ(Vendor().C_TRV_UnblockUserPIN(session_, nullptr, 4, nullptr, 0), CKR_PIN_INVALID);
  EXPECT_EQ(P11().C_Login(session_, CKU_USER, nullptr, 4), CKR_ARGUMENTS_BAD);
  // The running module sees the damage at once, so this must come after the checks that need a
  // readable state.
  std::ofstream(root_->StateFile(), std::ios::trunc) << "{ broken";
  EXPECT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_DEVICE_ERROR);
  std::string so = kPin;
  EXPECT_EQ(Vendor().C_TRV_UnblockUserPIN(session_, Utf8(so), so.size(), Utf8(so), so.size()), CKR_DEVICE_ERROR);
  CK_ULONG count = 0;
  // This call returns no tries, so it may use CKR_GENERAL_ERROR, which is 5.
  EXPECT_EQ(P11().C_GetSlotList(CK_FALSE, nullptr, &count), CKR_GENERAL_ERROR);  // a clear error, not a crash
}

TEST_F(LoginTest, ClosingTheLastSessionLogsOut)
{
  CK_SESSION_HANDLE second = Open(slot1_);
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  EXPECT_EQ(PinVerified(second), CK_TRUE);
  ASSERT_EQ(P11().C_CloseSession(session_), CKR_OK);
  // The login survives as long as one session on the token is open, whichever session made it.
  EXPECT_EQ(PinVerified(second), CK_TRUE);
  ASSERT_EQ(P11().C_CloseSession(second), CKR_OK);
  // A new session does not bring the earlier login back.
  EXPECT_EQ(PinVerified(Open(slot1_)), CK_FALSE);
}

TEST_F(LoginTest, SetPinCodes)
{
  EXPECT_EQ(SetPin(kPin, "12345678"), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  // Costs one try, from 8 to 7, although the user is already logged in.
  EXPECT_EQ(SetPin("99999999", "12345678"), CKR_PIN_INCORRECT);
  // The right old PIN does not help if the new one is too short or, as in the next call, contains
  // a blank.
  EXPECT_EQ(SetPin(kPin, "123"), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(SetPin(kPin, "1234 5678"), CKR_PIN_INVALID);
  EXPECT_EQ(SetPin(kPin, "12345678"), CKR_OK);
  ASSERT_EQ(P11().C_Logout(session_), CKR_OK);
  EXPECT_EQ(VendorLogin(session_, CKU_USER, kPin), 7u);  // the wrong SetPIN above was undone by the right one
  EXPECT_EQ(VendorLogin(session_, CKU_USER, "12345678"), CKR_OK);
}

// C_SetPIN has no user argument: it changes the PIN of whoever is logged in, here the SO.
TEST_F(LoginTest, SoSetPinChangesTheSoPin)
{
  ASSERT_EQ(VendorLogin(session_, CKU_SO, kPin), CKR_OK);
  ASSERT_EQ(SetPin(kPin, "SoSecret1"), CKR_OK);
  ASSERT_EQ(P11().C_Logout(session_), CKR_OK);
  EXPECT_EQ(VendorLogin(session_, CKU_SO, "SoSecret1"), CKR_OK);
  ASSERT_EQ(P11().C_Logout(session_), CKR_OK);
  EXPECT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);  // the User PIN is untouched
}

TEST_F(LoginTest, UnblockUserPin)
{
  // Writes the lock straight into the state instead of spending eight wrong logins.
  ChangeDevices([&](simtoken::DeviceState &s) {
    auto &pin = simtoken::FindReader(s, slot1_)->token->userPin;
    pin.triesLeft = 0;
    pin.locked = true;
  });
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_PIN_LOCKED);
  // A wrong SO PIN is answered from the SO counter, 8 down to 7. The User PIN stays locked.
  EXPECT_EQ(Unblock("00000000", "24682468"), 7u);
  EXPECT_EQ(Unblock(kPin, "12"), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(Unblock(kPin, "24682468"), CKR_OK);
  EXPECT_FALSE(TokenInfo(slot1_).flags & CKF_USER_PIN_LOCKED);
  EXPECT_EQ(VendorLogin(session_, CKU_USER, "24682468"), CKR_OK);
}

TEST_F(LoginTest, SetTokenLabelNeedsTheUserPin)
{
  std::string label = "Renamed";
  EXPECT_EQ(Vendor().C_TRV_SetTokenLabel(session_, Utf8(label), label.size()), CKR_USER_NOT_LOGGED_IN);
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  ASSERT_EQ(Vendor().C_TRV_SetTokenLabel(session_, Utf8(label), label.size()), CKR_OK);
  CK_TOKEN_INFO info = TokenInfo(slot1_);
  // The field is 32 wide: 7 letters and 25 blanks.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.label), 32), "Renamed" + std::string(25, ' '));
  // A label of the full width leaves no room for a blank or a terminating zero.
  std::string full(32, 'F');
  ASSERT_EQ(Vendor().C_TRV_SetTokenLabel(session_, Utf8(full), full.size()), CKR_OK);
  info = TokenInfo(slot1_);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.label), 32), full);
}

std::string Bytes(int first, int last)
{
  std::string bytes;
  for (int byte = first; byte <= last; ++byte) bytes += static_cast<char>(byte);
  return bytes;
}

std::string StoredLabel(const std::string &root, CK_SLOT_ID slot)
{
  return simtoken::FindReader(simtoken::StateStore(root).Read(), slot)->token->label;
}

// Label bytes above 0x7F are the token's as given: through the state file and back.
TEST_F(LoginTest, RenameKeepsEveryLabelByteUpTo0xFF)
{
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  for (std::string label : {std::string("T\xF6k\xE9n"), Bytes(0xE0, 0xFF), Bytes(0x80, 0x9F)}) {
    ASSERT_EQ(Vendor().C_TRV_SetTokenLabel(session_, Utf8(label), label.size()), CKR_OK);
    EXPECT_EQ(StoredLabel(Root(), slot1_), label);
    const CK_TOKEN_INFO info = TokenInfo(slot1_);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(info.label), 32), label + std::string(32 - label.size(), ' '));
  }
  std::string tooLong = Bytes(0xDF, 0xFF);
  EXPECT_EQ(Vendor().C_TRV_SetTokenLabel(session_, Utf8(tooLong), tooLong.size()), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(StoredLabel(Root(), slot1_), Bytes(0x80, 0x9F));
}

TEST_F(LoginTest, AutomaticLogout)
{
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  EXPECT_EQ(PinVerified(session_), CK_TRUE);
  auto autoLogout = Module().Control<CK_RV (*)(CK_SLOT_ID)>("veldsim_auto_logout");
  // Ends the login from the token's side. The session stays open and can log in again, as the last
  // line shows.
  ASSERT_EQ(autoLogout(slot1_), CKR_OK);
  EXPECT_EQ(PinVerified(session_), CK_FALSE);
  std::string label = "Nope";
  EXPECT_EQ(Vendor().C_TRV_SetTokenLabel(session_, Utf8(label), label.size()), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(P11().C_Logout(session_), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
}

class InitTokenTest : public LoginTest {
 protected:
  // A default argument cannot name a member, so slot 0 stands for slot1_. A real slot with id 0
  // could therefore not be passed.
  CK_RV Init(const char *label, std::string userPin, std::string soPin, CK_SLOT_ID slot = 0)
  {
    return InitToken(slot ? slot : slot1_, label, std::move(userPin), std::move(soPin));
  }
};

TEST_F(InitTokenTest, EndsTheLoginsOfOtherProcesses)
{
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  // The child inherits the loaded module and its memory but counts as another process, so it must
  // finalise and initialise again before it uses the module.
  const pid_t child = ::fork();
  if (child == 0) {
    P11().C_Finalize(nullptr);  // a process of its own, without our sessions
    // The parent's session is still open on the token, yet the initialisation must succeed: only
    // sessions of the calling process stand in its way.
    const bool ok = P11().C_Initialize(nullptr) == CKR_OK && Init("Fresh", "1111", "222222") == CKR_OK;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  // Waits for the child, so the token is certain to be initialised before the parent looks. The
  // exit status carries the result, since a failed expectation in the child would not reach this
  // process.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  // The session handle is still valid, but its login belonged to the old token contents. The same
  // handle can log in with the new PIN.
  EXPECT_EQ(PinVerified(session_), CK_FALSE);
  std::string label = "Old login";
  EXPECT_EQ(Vendor().C_TRV_SetTokenLabel(session_, Utf8(label), label.size()), CKR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(VendorLogin(session_, CKU_USER, "1111"), CKR_OK);
}

TEST_F(InitTokenTest, KeepsEveryLabelByteUpTo0xFF)
{
  ASSERT_EQ(P11().C_CloseSession(session_), CKR_OK);
  const std::string label = "\xC9tiquette \xE0 cl\xE9 \xA7\xFF";
  ASSERT_EQ(Init(label.c_str(), "1111", "222222"), CKR_OK);
  EXPECT_EQ(StoredLabel(Root(), slot1_), label);
  EXPECT_EQ(simtest::Trimmed(TokenInfo(slot1_).label, 32), label);
  const std::string full = Bytes(0xE0, 0xFF);
  ChangeDevices([&](simtoken::DeviceState &s) { simtoken::FindReader(s, slot1_)->token->clearCardEnabled = true; });
  ASSERT_EQ(Init(full.c_str(), "1111", "222222"), CKR_OK);
  EXPECT_EQ(simtest::Trimmed(TokenInfo(slot1_).label, 32), full);
}

TEST_F(InitTokenTest, AppliesEveryParameterAndReportsTheNewState)
{
  // A worn token: User PIN locked, SO PIN down to its final try, clear card on.
  ChangeDevices([&](simtoken::DeviceState &s) {
    auto &token = *simtoken::FindReader(s, slot1_)->token;
    token.userPin.triesLeft = 0;
    token.userPin.locked = true;
    token.soPin.triesLeft = 1;
  });
  // An open session of this process would make the initialisation fail with CKR_SESSION_EXISTS.
  ASSERT_EQ(P11().C_CloseSession(session_), CKR_OK);
  ASSERT_EQ(Init("Fresh", "1111", "222222"), CKR_OK);

  CK_TOKEN_INFO info = TokenInfo(slot1_);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(info.label), 32), "Fresh" + std::string(27, ' '));
  EXPECT_TRUE(info.flags & CKF_TOKEN_INITIALIZED);
  EXPECT_TRUE(info.flags & CKF_USER_PIN_INITIALIZED);
  for (CK_FLAGS pinFlag : {CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED, CKF_SO_PIN_COUNT_LOW,
                           CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED})
    EXPECT_FALSE(info.flags & pinFlag) << std::hex << pinFlag;
  // The token information gives the User PIN's range, 4 to 8. The SO limits are read from the
  // stored state below.
  EXPECT_EQ(info.ulMinPinLen, 4u);
  EXPECT_EQ(info.ulMaxPinLen, 8u);

  // Reads the stored state directly, for values that C_GetTokenInfo does not report, such as the
  // error limits.
  simtoken::StateStore store(Root());
  const simtoken::Token &token = *simtoken::FindReader(store.Read(), slot1_)->token;
  EXPECT_EQ(token.userPin.errorLimit, 3u);
  EXPECT_EQ(token.userPin.triesLeft, 3u);
  EXPECT_EQ(token.soPin.errorLimit, 5u);
  EXPECT_EQ(token.soPin.triesLeft, 5u);
  EXPECT_EQ(token.soPin.minLength, 6u);
  EXPECT_EQ(token.soPin.maxLength, 16u);
  EXPECT_FALSE(token.soPin.locked);
  EXPECT_EQ(token.maxRsaKeyPairs, 3u);
  EXPECT_FALSE(token.clearCardEnabled);
  EXPECT_TRUE(token.objects.empty());

  CK_SESSION_HANDLE session = Open(slot1_);
  EXPECT_EQ(VendorLogin(session, CKU_SO, kPin), 4u);  // the new SO limit is 5
  // With 4 of 5 tries left the count is low but this is not the final try. Masking both flags
  // checks that one is set and the other clear.
  EXPECT_EQ(TokenInfo(slot1_).flags & (CKF_SO_PIN_COUNT_LOW | CKF_SO_PIN_FINAL_TRY), CKF_SO_PIN_COUNT_LOW);
  ASSERT_EQ(VendorLogin(session, CKU_SO, "222222"), CKR_OK);
}

TEST_F(InitTokenTest, BlankCardBecomesUsable)
{
  ChangeDevices([&](simtoken::DeviceState &s) {
    simtoken::TokenSpec spec;
    // A card without initialisation, placed in the second reader so that the first token is left
    // alone.
    spec.initialized = false;
    simtoken::InsertNewToken(s, slot2_, spec);
  });
  // False only if both flags are clear. The comparison after the initialisation needs both to be
  // set.
  EXPECT_FALSE(TokenInfo(slot2_).flags & (CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED));
  ASSERT_EQ(Init("Blank", "1111", "222222", slot2_), CKR_OK);
  EXPECT_EQ(TokenInfo(slot2_).flags & (CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED),
            static_cast<CK_FLAGS>(CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED));
  EXPECT_EQ(VendorLogin(Open(slot2_), CKU_USER, "1111"), CKR_OK);
}

TEST_F(InitTokenTest, RefusedWhileSessionsAreOpenThenWipes)
{
  ASSERT_EQ(VendorLogin(session_, CKU_USER, kPin), CKR_OK);
  // One object of each kind, so the search at the end shows that both are wiped. The private one
  // is the reason for the login.
  CreateData(session_, "public");
  CreateData(session_, "private", true);
  EXPECT_EQ(Init("New Label", "1111", "222222"), CKR_SESSION_EXISTS);
  // Also ends the login, as no session is left.
  ASSERT_EQ(P11().C_CloseAllSessions(slot1_), CKR_OK);
  ASSERT_EQ(Init("New Label", "1111", "222222"), CKR_OK);

  CK_TOKEN_INFO info = TokenInfo(slot1_);
  EXPECT_EQ(simtest::Trimmed(info.label, 32), "New Label");
  EXPECT_EQ(info.ulMaxPinLen, 8u);
  EXPECT_EQ(info.ulMinPinLen, 4u);
  CK_TOKEN_INFO soRange;
  // The SO range comes from a vendor call that uses the same structure.
  ASSERT_EQ(Vendor().C_TRV_GetPinMinMax(1, slot1_, &soRange), CKR_OK);
  EXPECT_EQ(soRange.ulMinPinLen, 6u);

  CK_SESSION_HANDLE session = Open(slot1_);
  EXPECT_EQ(VendorLogin(session, CKU_USER, kPin), 2u);  // new limit 3
  // Logged in before the search, so a private object that survived would be found too.
  ASSERT_EQ(VendorLogin(session, CKU_USER, "1111"), CKR_OK);
  ASSERT_EQ(P11().C_FindObjectsInit(session, nullptr, 0), CKR_OK);
  // Starts at a value other than 0, so the module has to write the count itself.
  CK_ULONG found = 99;
  ASSERT_EQ(P11().C_FindObjects(session, nullptr, 10, &found), CKR_OK);
  EXPECT_EQ(found, 0u);
}

TEST_F(InitTokenTest, ClearCardSwitchedOffRefusesEveryLaterInitialisation)
{
  ASSERT_EQ(P11().C_CloseSession(session_), CKR_OK);
  ASSERT_EQ(Init("Once", "1111", "222222"), CKR_OK);  // clear card off
  CK_SESSION_HANDLE session = Open(slot1_);
  // A public object, so it can be created without a login.
  CreateData(session, "kept");
  ASSERT_EQ(P11().C_CloseSession(session), CKR_OK);

  // The expected code is 32 one bits. Where CK_RV is 64 bits wide, this differs from ~0UL.
  EXPECT_EQ(Init("Twice", "3333", "444444"), 0xFFFFFFFFUL);

  EXPECT_EQ(simtest::Trimmed(TokenInfo(slot1_).label, 32), "Once");
  simtoken::StateStore store(Root());
  const simtoken::Token &token = *simtoken::FindReader(store.Read(), slot1_)->token;
  // The refusal must change nothing: the label, the object and the PIN from the first
  // initialisation are all still there.
  EXPECT_EQ(token.objects.size(), 1u);
  EXPECT_FALSE(token.clearCardEnabled);
  session = Open(slot1_);
  EXPECT_EQ(VendorLogin(session, CKU_USER, "1111"), CKR_OK);
}

TEST_F(InitTokenTest, BadParameters)
{
  ASSERT_EQ(P11().C_CloseSession(session_), CKR_OK);
  // Two characters are fewer than the minimum of 4 that the same call sets.
  EXPECT_EQ(Init("Label", "12", "222222"), CKR_PIN_LEN_RANGE);
  EXPECT_EQ(Vendor().C_TRV_InitToken(0, slot1_, nullptr), CKR_ARGUMENTS_BAD);
  TokenInitParams unterminated{};
  // Fills all 33 bytes, so there is no closing zero where the label should end.
  std::vector<CK_UTF8CHAR> label(33, 'x');
  unterminated.pLabel = label.data();
  EXPECT_EQ(Vendor().C_TRV_InitToken(0, slot1_, &unterminated), CKR_ARGUMENTS_BAD);
  // The same parameters on an empty reader give another code, so the missing token is reported
  // ahead of the bad arguments.
  EXPECT_EQ(Vendor().C_TRV_InitToken(0, slot2_, &unterminated), CKR_TOKEN_NOT_PRESENT);
  // None of the refused calls has touched the label.
  EXPECT_EQ(simtest::Trimmed(TokenInfo(slot1_).label, 32), "Velda Test");
}

}  // namespace
