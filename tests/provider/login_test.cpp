// The login that key operations run before they use a key: the cached PIN, the PIN dialog
// on the scripted host, the caller's silent flag, and the logout.
#include "login_fixture.h"

#include "memory_scan.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ksptest {
namespace {

// Runs the library's login and logout hooks against a simulated token, with a script acting as the
// user, and checks the status, the transcript, the log and the PIN's try counter. The recurring
// path is a login with a typed PIN, a Logout() so that the next login needs a PIN again, and a
// login scripted "cancel": it succeeds without a dialog if a PIN is cached and returns kCancelled
// if not. Some tests change the PIN state in the device store between these steps, so that the
// cache and the token disagree.
TEST_F(LoginTest, TheRightPinLogsInAndIsCachedForTheNextLogin) {
  EXPECT_EQ(LoginWith("type " + kRightPin + "\nok"), ERROR_SUCCESS);
  const std::vector<std::string> first = TranscriptLines();
  EXPECT_TRUE(Contains(first, "dialog Enter PIN for VELDA Token")) << Transcript();
  EXPECT_TRUE(Contains(first, "pin ********")) << Transcript();
  EXPECT_TRUE(Contains(first, "ended ok")) << Transcript();

  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  EXPECT_EQ(LoginWith("cancel"), ERROR_SUCCESS);
  // The first login did show a dialog, so a count of 0 relies on counting afresh from the script
  // that the second LoginWith() installs.
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
  EXPECT_EQ(UserPin().triesLeft, UserPin().errorLimit);
}

TEST_F(LoginTest, AWrongPinShowsTheTriesLeftAndKeepsTheDialogOpen) {
  // shift+home selects the refused PIN in the edit, so the next typing replaces it and is not
  // appended to it.
  const std::string script = "type " + kWrongPin + "\nok\nshift+home\ntype " + kRightPin + "\nok";
  EXPECT_EQ(LoginWith(script), ERROR_SUCCESS);
  const std::vector<std::string> lines = TranscriptLines();
  // One refusal from a full counter leaves the limit minus one: a limit of 10 would read 9. The
  // current triesLeft is no use here, as the right PIN has already reset it.
  const std::string triesText =
      "text Incorrect PIN. Retries left: " + std::to_string(UserPin().errorLimit - 1);
  EXPECT_TRUE(Contains(lines, triesText)) << Transcript();
  EXPECT_EQ(DialogsShown(), 1);
  EXPECT_TRUE(Contains(lines, "ended ok")) << Transcript();
  // The right PIN reset the counter; the wrong one was not cached.
  EXPECT_EQ(UserPin().triesLeft, UserPin().errorLimit);
  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  EXPECT_EQ(LoginWith("cancel"), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
}

TEST_F(LoginTest, ALockedPinLeavesOnlyCancel) {
  LockUserPin();
  // The script goes on after the refusal, with another character, another ok and finally cancel.
  // The right PIN has eight digits, so an edit that still took the extra 1 would show nine stars.
  EXPECT_EQ(LoginWith("type " + kRightPin + "\nok\ntype 1\nok\ncancel"), kCancelled);
  const std::vector<std::string> lines = TranscriptLines();
  EXPECT_TRUE(Contains(lines, "text Pin is locked")) << Transcript();
  EXPECT_TRUE(Contains(lines, "locked")) << Transcript();
  // Neither the edit nor Login work any more: the PIN stays as it was typed.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "pin ********"), 2) << Transcript();
  EXPECT_TRUE(Contains(lines, "ended cancel")) << Transcript();
}

// A token that is already logged in does not judge the typed PIN, so even a wrong one ends the
// dialog well. Caching it would offer a wrong PIN at a later login and cost a try there.
TEST_F(LoginTest, AlreadyLoggedInSucceedsWithoutCachingTheUncheckedPin) {
  LoginElsewhereInProcess();
  EXPECT_EQ(LoginWith("type " + kWrongPin + "\nok"), ERROR_SUCCESS);
  EXPECT_TRUE(Contains(TranscriptLines(), "ended ok")) << Transcript();
  // Still logged in: a cached PIN would log in without a dialog.
  EXPECT_EQ(LoginWith("cancel"), kCancelled);
  EXPECT_EQ(DialogsShown(), 1) << Transcript();
}

TEST_F(LoginTest, ACachedPinChangedBehindTheProvidersBackCostsOneTryThenAsks) {
  CacheRightPin();
  ChangeUserPinElsewhere("11223344");
  // Read after the change, so that whatever StorePin did to the counter is already included.
  const unsigned long before = UserPin().triesLeft;

  // The stale PIN is tried first and refused, which costs the one try; then the dialog opens and
  // the script cancels it.
  EXPECT_EQ(LoginWith("cancel"), kCancelled);
  EXPECT_EQ(DialogsShown(), 1) << Transcript();
  EXPECT_EQ(UserPin().triesLeft, before - 1);

  // The refused PIN is gone: the next login asks at once and costs no try.
  EXPECT_EQ(LoginWith("cancel"), kCancelled);
  EXPECT_EQ(DialogsShown(), 1) << Transcript();
  EXPECT_EQ(UserPin().triesLeft, before - 1);

  // The new PIN typed in is cached in place of the old one.
  EXPECT_EQ(LoginWith("type 11223344\nok"), ERROR_SUCCESS);
  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  EXPECT_EQ(LoginWith("cancel"), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
}

TEST_F(LoginTest, ACachedPinOfALockedTokenIsDroppedAndTheDialogShown) {
  CacheRightPin();
  LockUserPin();
  // The cached PIN is the right one, but the lock makes it useless, so the login goes on to the
  // dialog.
  EXPECT_EQ(LoginWith("cancel"), kCancelled);
  EXPECT_EQ(DialogsShown(), 1) << Transcript();
}

TEST_F(LoginTest, ACachedPinIsKeptWhenTheModuleFailsForAnotherReason) {
  CacheRightPin();
  // Armed after CacheRightPin(), whose own login would otherwise use up the fault. A device error
  // says nothing about the PIN, so the next login must still find it cached.
  InjectFault("C_TRV_Login", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(LoginWith("cancel"), NTE_INTERNAL_ERROR);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
  EXPECT_EQ(LoginWith("cancel"), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
}

TEST_F(LoginTest, TheSilentFlagNeverShowsAWindow) {
  // Nothing is cached yet, so the login fails even though the script holds the right PIN.
  EXPECT_EQ(LoginWith("type " + kRightPin + "\nok", NCRYPT_SILENT_FLAG), kSilentContext);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();

  CacheRightPin();
  EXPECT_EQ(LoginWith("cancel", NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();

  // A cached PIN that no longer works: silent still means no window.
  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  ChangeUserPinElsewhere("11223344");
  EXPECT_EQ(LoginWith("cancel", NCRYPT_SILENT_FLAG), kSilentContext);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
}

TEST_F(LoginTest, TheLongestPinOfSixteenBytesIsCachedWhole) {
  const std::string longest = "4097153640971536";
  ChangeUserPinElsewhere(longest);
  ASSERT_EQ(LoginWith("type " + longest + "\nok"), ERROR_SUCCESS) << Transcript();
  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  EXPECT_EQ(LoginWith("cancel", NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 0) << Transcript();
  EXPECT_EQ(UserPin().triesLeft, UserPin().errorLimit);
}

// The PIN read back from the cache lies on the stack of the thread that logs in. That
// thread waits, without a call that could overwrite what the login left below its frame,
// while its stack is searched. The trace is off, as it is by default: its writes would run
// over the place.
class CachedPinMemoryTest : public LoginTest {
 protected:
  void SetUp() override {
    traceLog_ = false;
    LoginTest::SetUp();
  }
};

TEST_F(CachedPinMemoryTest, ALoginFromTheCacheLeavesNoCopyOfThePinOnItsStack) {
  CacheRightPin();
  UseScript("cancel");
  testsupport::Range stack;
  std::atomic<SECURITY_STATUS> status{1};
  std::atomic<bool> searched{false};
  std::thread worker([&] {
    stack = testsupport::ThisThreadsStack();
    status = login_(handle_, NCRYPT_SILENT_FLAG);
    while (!searched.load()) {
    }
  });
  while (status.load() == 1) std::this_thread::yield();
  constexpr unsigned char kShift = 0x5A;
  std::string shifted;
  for (char digit : kRightPin) shifted.push_back(static_cast<char>(digit + kShift));
  const std::string found = testsupport::FindInWritableMemory(shifted, kShift, stack);
  searched = true;
  worker.join();
  ASSERT_EQ(status.load(), ERROR_SUCCESS);
  ASSERT_EQ(DialogsShown(), 0) << Transcript();
  ASSERT_LT(stack.begin, stack.end);
  EXPECT_EQ(found, "");
}

// Takes the arguments into the script callback and brings the result back. It can live on the
// test's stack because the thread that uses it is joined before the first login returns.
struct SecondLogin {
  VelstorLoginProviderFn login;
  NCRYPT_PROV_HANDLE handle;
  SECURITY_STATUS status = 0;
  bool ran = false;
};

// Starts a second login on another thread from within the first one's dialog. That login has to
// return at once: the callback joins the thread before the dialog can go on, so waiting for the
// dialog to close would block both for good.
TEST_F(LoginTest, ASecondLoginWhileTheDialogIsOpenIsCancelledWithoutADialog) {
  SecondLogin second{login_, handle_};
  const std::string script = "type " + kRightPin + "\nok";
  UseScript(script.c_str(),
            [](const char *, void *context) {
              auto &other = *static_cast<SecondLogin *>(context);
              // The script has more than one action, and this lets just one of them start a
              // thread.
              if (other.ran) return;
              other.ran = true;
              std::thread([&other] { other.status = other.login(other.handle, 0); }).join();
            },
            &second);
  // Called directly, because LoginWith() would install a script without the callback.
  EXPECT_EQ(login_(handle_, 0), ERROR_SUCCESS);
  EXPECT_TRUE(second.ran);
  EXPECT_EQ(second.status, kCancelled);
  EXPECT_EQ(DialogsShown(), 1) << Transcript();
  // The flag went down with the dialog.
  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  ASSERT_EQ(LoginWith("cancel"), ERROR_SUCCESS);   // cached
}

struct PinCacheCase {
  const char *what;
  const char16_t *value;   // nullptr: PINCACHE absent
  bool cached;
};

std::ostream &operator<<(std::ostream &out, const PinCacheCase &c) { return out << c.what; }

class PinCacheSwitchTest : public LoginTest, public ::testing::WithParamInterface<PinCacheCase> {};

TEST_P(PinCacheSwitchTest, DecidesWhetherAnAcceptedPinIsKept) {
  // The fixture has already loaded the library and opened the provider, so the switch has to be
  // read later than that for the "forbidden" row to pass.
  if (GetParam().value) SetString(kSdkKey, u"PINCACHE", GetParam().value);
  CacheRightPin();
  EXPECT_EQ(LoginWith("cancel"), GetParam().cached ? ERROR_SUCCESS : kCancelled);
  EXPECT_EQ(DialogsShown(), GetParam().cached ? 0 : 1) << Transcript();
  if (!GetParam().cached) {
    EXPECT_TRUE(Contains(LogLines(), "PIN caching is not allowed"));
  }
}

// Eight zeros forbid caching. The "other" row has seven, so reading the value as a number, which
// gives 0 for both, would fail that row.
INSTANTIATE_TEST_SUITE_P(Values, PinCacheSwitchTest,
                         ::testing::Values(PinCacheCase{"missing", nullptr, true},
                                           PinCacheCase{"allowed", u"00000001", true},
                                           PinCacheCase{"other", u"0000000", true},
                                           PinCacheCase{"forbidden", u"00000000", false}));

struct RefusedPinCase {
  const char *what;
  std::string script;
  const char *exitLine;
};

std::ostream &operator<<(std::ostream &out, const RefusedPinCase &c) { return out << c.what; }

class RefusedPinTest : public LoginTest, public ::testing::WithParamInterface<RefusedPinCase> {};

TEST_P(RefusedPinTest, EndsTheDialogAndCostsNoTry) {
  const unsigned long before = UserPin().triesLeft;
  EXPECT_EQ(LoginWith(GetParam().script), NTE_NOT_FOUND);
  EXPECT_TRUE(Contains(LogLines(), GetParam().exitLine)) << Transcript();
  // An unchanged counter shows that the entry was turned down without costing a check on the
  // token.
  EXPECT_EQ(UserPin().triesLeft, before);
}

// The bytes C4 80 are UTF-8 for U+0100, the first character that does not fit into one byte. The
// literal is split there because a hex escape would also take in the 4 that follows.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedPinTest,
    ::testing::Values(RefusedPinCase{"empty", "ok", "Login dialog exited with code: 0x00000057"},
                      RefusedPinCase{"above0xFF", "type 12\xC4\x80" "4\nok",
                                     "Login dialog exited with code: 0x00000459"}));

TEST_F(LoginTest, AnUnexpectedModuleAnswerEndsTheDialogAsNotFound) {
  // With a cached PIN the same fault returns NTE_INTERNAL_ERROR; once the dialog is open the
  // caller gets NTE_NOT_FOUND, and the log holds the dialog's own code.
  InjectFault("C_TRV_Login", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(LoginWith("type " + kRightPin + "\nok"), NTE_NOT_FOUND);
  EXPECT_TRUE(Contains(LogLines(), "Login dialog exited with code: 0x8009002D"));
}

TEST_F(LoginTest, ALatinOnePinIsSentAsOneBytePerCharacter) {
  const std::string latin1Pin = "p\xE9" "1234";   // "pé1234" as TAVLEN stores it
  ChangeUserPinElsewhere(latin1Pin);
  // The script is UTF-8, where é is the two bytes C3 A9, while the token holds the single byte E9.
  // The login succeeds only if the six characters arrive as the six bytes 70 E9 31 32 33 34.
  EXPECT_EQ(LoginWith("type p\xC3\xA9" "1234\nok"), ERROR_SUCCESS) << Transcript();
}

TEST_F(LoginTest, FailuresBeforeTheDialog) {
  EXPECT_EQ(login_(0, 0), NTE_INVALID_PARAMETER);
  InjectFault("C_GetTokenInfo", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(LoginWith("type " + kRightPin + "\nok"), NTE_INTERNAL_ERROR);
  EXPECT_EQ(DialogsShown(), 0);
  EXPECT_TRUE(Contains(LogLines(), "\tNTE_INTERNAL_ERROR: Failed to retrieve token info"));
}

TEST_F(LoginTest, LogoutCountsANotLoggedInSessionAsSuccess) {
  EXPECT_EQ(Logout(), ERROR_SUCCESS);
  EXPECT_EQ(logout_(0), NTE_INVALID_PARAMETER);
  ASSERT_EQ(LoginWith("type " + kRightPin + "\nok"), ERROR_SUCCESS);
  InjectFault("C_Logout", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(Logout(), NTE_INTERNAL_ERROR);
  // The fault was used up by the call before, so this one shows that a failed logout can be
  // repeated.
  EXPECT_EQ(Logout(), ERROR_SUCCESS);
}

// Every file under the root, the log, the debugger output and the transcript.
std::string EverythingWritten(const std::string &root, const std::string &transcript) {
  // Plain joining is enough for a substring search: text meeting at a file boundary could cause a
  // false hit but never hide a real one.
  std::string all = transcript;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST_F(LoginTest, NoTypedPinIsLoggedOrWritten) {
  ASSERT_EQ(LoginWith("type " + kWrongPin + "\nok\nshift+home\ntype " + kRightPin + "\nok"), ERROR_SUCCESS);
  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  ASSERT_EQ(LoginWith("cancel"), ERROR_SUCCESS);   // with the cached PIN
  // With an empty log the searches below would pass without proving anything about logging.
  ASSERT_FALSE(LogLines().empty());
  const std::string written = EverythingWritten(Root(), Transcript());
  EXPECT_EQ(written.find(kRightPin), std::string::npos);
  EXPECT_EQ(written.find(kWrongPin), std::string::npos);
  // Nor as the hex bytes of a trace line.
  EXPECT_EQ(written.find("34 30 39 37 31 35 33 36"), std::string::npos);
}

class LoginCaptionTest : public LoginTest, public ::testing::WithParamInterface<std::pair<std::string, std::string>> {
 protected:
  void SetUp() override {
    // Must come before LoginTest::SetUp(), which writes the label into the new token.
    label_ = GetParam().first;
    LoginTest::SetUp();
  }
};

TEST_P(LoginCaptionTest, ShowsTheLabelWithoutItsTrailingBlanks) {
  LoginWith("cancel");
  EXPECT_TRUE(Contains(TranscriptLines(), "dialog " + GetParam().second)) << Transcript();
}

// PKCS#11 pads a label with blanks to 32 characters, so "ABCDE" is followed by 27 of them. Inner
// blanks stay, and an empty label leaves the caption ending in the blank after "for".
INSTANTIATE_TEST_SUITE_P(
    Labels, LoginCaptionTest,
    ::testing::Values(std::make_pair(std::string("ABCDE"), std::string("Enter PIN for ABCDE")),
                      std::make_pair(std::string("MY  TOKEN "), std::string("Enter PIN for MY  TOKEN")),
                      std::make_pair(std::string(""), std::string("Enter PIN for "))));

}  // namespace
}  // namespace ksptest
