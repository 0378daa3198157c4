// The Change User PIN, Change SO PIN and Unlock User PIN buttons.
#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <wx/textctrl.h>
#include <wx/treectrl.h>

#include "app/frame/gormik_frame.h"
#include "memory_scan.h"
#include "tests/app_dialogs/dialog_test_support.h"
#include "workflow_fixture.h"

namespace workflowtest {
namespace {

using Calls = std::vector<std::string>;
const wxString kWrongPin = "99999999";
const wxString kNewPin = "55667788";
const wxString kNewSoPin = "13572468";
// Follows the outcome when the workflow has cost the user a login. The status line joins it with a
// space, the dialog with a line break.
const wxString kLoggedOut = "Token has been automatically logged out.";

class PinWorkflowTest : public WorkflowTest {
 protected:
  // The Details are read again, as a click on the slot does, after a change of the token.
  void Reselect() {
    // The selection is cleared first, because slot 0 is already selected and choosing it again
    // would be no change.
    auto *tree = wxDynamicCast(wxWindow::FindWindowByName("ID_TRE_SLOT_LIST", &Frame()), wxTreeCtrl);
    tree->UnselectAll();
    SelectSlot(0);
  }
};

TEST_F(PinWorkflowTest, ChangeUserPinWhileLoggedInKeepsTheNewLogin) {
  Start();
  LogInFirst();
  User().Then(EnterPinChange(kUserPin, kNewPin, kNewPin));
  Press("ID_BTN_CHANGE_USER_PIN");

  EXPECT_EQ(StatusText(), "User PIN has been changed successfully.");
  // The existing login is ended first, so that the typed current PIN can be checked by a real
  // login. The second logout and login replace the old PIN with the new one. No C_OpenSession
  // appears, as the session of the first login is used throughout.
  EXPECT_EQ(TakeCalls(), (Calls{"C_Logout", "C_TRV_Login(11223344)", "C_SetPIN(11223344,55667788)",
                                "C_Logout", "C_TRV_Login(55667788)"}));
  EXPECT_TRUE(Record().IsLoggedIn());
  EXPECT_EQ(Record().TakePin(), kNewPin);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Logout");
}

TEST_F(PinWorkflowTest, WrongCurrentPinThenCancelLogsTheUserOut) {
  Start();
  LogInFirst();
  // Set after LogInFirst, because a good login puts the counter back to its full value. One wrong
  // PIN then leaves 2.
  ChangeToken([](simtoken::Token &token) { token.userPin.triesLeft = 3; });
  User().Then(EnterPinChange(kWrongPin, kNewPin, kNewPin));
  User().Then([&](wxDialog &dialog) {
    EXPECT_EQ(StatusText(), "Failed to change User PIN.");
    EXPECT_TRUE(dialogtest::Field(dialog, "ID_TXT_CURRENT_PIN").IsEmpty());
    return PressCancel()(dialog);
  });
  Press("ID_BTN_CHANGE_USER_PIN");

  // LogInFirst leaves no entry of its own in this list, so index 0 is the first change dialog and
  // index 1 the retry.
  EXPECT_EQ(User().ShownDialogs()[1].status, "Incorrect User PIN. 2 attempts left.");
  EXPECT_EQ(StatusText(),
            "User PIN has not been changed because the operation was cancelled. " + kLoggedOut);
  // The logout before the check had already ended the user's login. The cancel cannot bring it
  // back, so the session is closed and the record forgets the PIN.
  EXPECT_EQ(TakeCalls(), (Calls{"C_Logout", "C_TRV_Login(99999999)", "C_CloseSession"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_EQ(Record().hSession, 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
}

TEST_F(PinWorkflowTest, FailedLogoutAfterTheChangeIsToldAfterIt) {
  // Not logged in (the button is the user's way only when logged in; the click reaches
  // the handler all the same): the only logout is the one after C_SetPIN.
  Start();
  m_module->InjectFault("C_Logout", 1, CKR_DEVICE_ERROR);
  User().Then(EnterPinChange(kUserPin, kNewPin, kNewPin));
  Press("ID_BTN_CHANGE_USER_PIN");

  // The change itself worked, so its success is told first and the failed logout is added to it.
  EXPECT_EQ(StatusText(), "User PIN has been changed successfully. Failed to logout. A problem "
                          "has occurred with the token or its slot.");
  // Without a login beforehand the workflow opens the session itself. After the failed logout,
  // closing that session is what ends the login.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(11223344)",
                                "C_SetPIN(11223344,55667788)", "C_Logout", "C_CloseSession"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  // Shows two things at once: the token took the new PIN, and no earlier login stands in the way.
  LogInFirst(kNewPin);
}

TEST_F(PinWorkflowTest, FailedLogoutBeforeTheCheckKeepsTheLogin) {
  Start();
  LogInFirst();
  m_module->InjectFault("C_Logout", 1, CKR_DEVICE_ERROR);
  User().Then(EnterPinChange(kUserPin, kNewPin, kNewPin));
  Press("ID_BTN_CHANGE_USER_PIN");
  EXPECT_EQ(StatusText(),
            "Failed to change User PIN. A problem has occurred with the token or its slot.");
  // The failed logout ends the workflow before the typed PIN is sent, so the user's login, its PIN
  // and its session are all kept.
  EXPECT_EQ(TakeCalls(), Calls{"C_Logout"});
  EXPECT_TRUE(Record().IsLoggedIn());
  EXPECT_EQ(Record().TakePin(), kUserPin);
  EXPECT_NE(Record().hSession, 0u);
}

// C_SetPIN fails after the current PIN was checked by a login: that login is no login the
// user asked for. The record is not logged in, keeps no PIN and no session, and the token
// holds no login of this program: the next login is a fresh one.
struct FailedSetPinCase {
  // Becomes part of the test's name, so GoogleTest needs it to be unique and made of letters,
  // digits or underscores.
  const char *name;
  // Decides the first call: C_Logout on the session that is already there, or C_OpenSession for a
  // new one. It also decides whether the status tells of a lost login.
  bool loggedInBefore;
  std::vector<std::string> calls;
  const char *status;
};

// GoogleTest finds this by overload and prints the case's name instead of its raw bytes.
void PrintTo(const FailedSetPinCase &c, std::ostream *out) { *out << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one the fixture already has.
class FailedSetPinTest : public PinWorkflowTest,
                         public ::testing::WithParamInterface<FailedSetPinCase> {};

TEST_P(FailedSetPinTest, LeavesNoLoginNoPinAndNoSessionBehind) {
  Start();
  if (GetParam().loggedInBefore) LogInFirst();
  m_module->InjectFault("C_SetPIN", 1, CKR_DEVICE_ERROR);
  User().Then(EnterPinChange(kUserPin, kNewPin, kNewPin));
  Press("ID_BTN_CHANGE_USER_PIN");

  EXPECT_EQ(StatusText(), GetParam().status);
  // No C_Logout follows C_SetPIN in either case: closing the session is what ends the login made
  // for the check.
  EXPECT_EQ(TakeCalls(), GetParam().calls);
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_EQ(Record().hSession, 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
  // The token kept the old PIN, and no login of this program is left on it.
  LogInFirst(kUserPin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedSetPinTest,
    ::testing::Values(
        FailedSetPinCase{"NotLoggedInBefore", false,
                         {"C_OpenSession", "C_TRV_Login(11223344)", "C_SetPIN(11223344,55667788)",
                          "C_CloseSession"},
                         "Failed to change User PIN. A problem has occurred with the token or its slot."},
        FailedSetPinCase{"LoggedInBefore", true,
                         {"C_Logout", "C_TRV_Login(11223344)", "C_SetPIN(11223344,55667788)",
                          "C_CloseSession"},
                         "Failed to change User PIN. A problem has occurred with the token or its slot. "
                         "Token has been automatically logged out."}),
    [](const auto &info) { return std::string(info.param.name); });

// The outcome text of each case ends with a space, as kLoggedOut is appended to it. The SO PIN
// case has one call more in front, because the PIN range is asked before the dialog opens.
TEST_F(PinWorkflowTest, TokenThatLoggedOutOnItsOwnIsForgottenByTheRecord) {
  const struct {
    const char *button;
    const char *text;
    Calls calls;
  } cases[] = {
      {"ID_BTN_CHANGE_USER_PIN", "Failed to change User PIN. ", {"C_Logout", "C_CloseSession"}},
      {"ID_BTN_CHANGE_SO_PIN", "Failed to change SO PIN. ",
       {"C_TRV_GetPinMinMax", "C_Logout", "C_CloseSession"}},
  };
  Start();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.button);
    LogInFirst();
    ASSERT_TRUE(guitest::RunSim({"--root", Root(), "logout", "Reader A"}));
    // The user PIN serves for the SO PIN button too: C_Logout fails before a typed PIN is sent, so
    // its value plays no part.
    User().Then(EnterPinChange(kUserPin, kNewPin, kNewPin));
    Press(c.button);
    EXPECT_EQ(StatusText(), c.text + kLoggedOut);
    EXPECT_EQ(TakeCalls(), c.calls);
    ASSERT_FALSE(Record().IsLoggedIn());   // the next case logs in again
    EXPECT_TRUE(Record().ScrambledPin().empty());
    EXPECT_EQ(Record().hSession, 0u);
    EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
    // The next case then starts with an empty list of dialogs.
    User().ForgetShownDialogs();
  }
}

// The expected length is the smallest of three numbers: min(16, 8, 16) is 8 for the first case,
// min(12, 16, 16) is 12 for the second and min(32, 16, 16) is 16 for the third.
TEST_F(PinWorkflowTest, NewPinFieldsTakeTheSmallestOfTheLimits) {
  // The token's maximum, what the login dialog lets the user type (8, or 16 for the long
  // models), and the wrapper's login buffer (16).
  const struct {
    const char *model;
    unsigned long tokenMax;
    std::size_t accepted;
  } cases[] = {{"VELDA Token", 16, 8}, {"VELDA", 12, 12}, {"VELDA", 32, 16}};
  Start();
  LogInFirst();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.model);
    ChangeToken([&](simtoken::Token &token) {
      token.model = c.model;
      token.userPin.maxLength = c.tokenMax;
    });
    // The program has read the token's details before the change, so it must read them again to
    // see the new model and maximum.
    Reselect();
    User().Then([&](wxDialog &dialog) {
      for (const char *field : {"ID_TXT_NEW_PIN", "ID_TXT_NEW_PIN_COPY"}) {
        wxTextCtrl &control = dialogtest::Field(dialog, field);
        // Forty characters are more than any of the limits, so the length that remains is the
        // limit of the field.
        dialogtest::Type(control, wxString('7', 40));
        EXPECT_EQ(control.GetValue().length(), c.accepted) << field;
      }
      return PressCancel()(dialog);
    });
    Press("ID_BTN_CHANGE_USER_PIN");
    // No sentence about a lost login: the cancel came before a PIN was checked, so the one login
    // made above serves all cases.
    EXPECT_EQ(StatusText(), "User PIN has not been changed because the operation was cancelled.");
    TakeCalls();
  }
}

TEST_F(PinWorkflowTest, SoPinRangeAnsweredWithDeviceErrorsIsAskedAgain) {
  Start();
  // The first two answers fail and the third is good, which gives the three range calls in the
  // list below.
  m_module->InjectFault("C_TRV_GetPinMinMax", 2, CKR_DEVICE_ERROR);
  User().Then(EnterPinChange(kSoPin, kNewSoPin, kNewSoPin));
  Press("ID_BTN_CHANGE_SO_PIN");

  EXPECT_EQ(StatusText(), "SO PIN has been changed successfully.");
  // The login with the SO PIN is ended by C_Logout after the change, but the session stays open.
  EXPECT_EQ(TakeCalls(), (Calls{"C_TRV_GetPinMinMax", "C_TRV_GetPinMinMax", "C_TRV_GetPinMinMax",
                                "C_OpenSession", "C_TRV_Login(87654321)",
                                "C_SetPIN(87654321,13572468)", "C_Logout"}));
  EXPECT_FALSE(Record().IsLoggedIn());
}

TEST_F(PinWorkflowTest, SoPinRangeGivesUpAfterNineDeviceErrors) {
  Start();
  // Nine faults match the nine tries exactly: a tenth call would succeed and open a dialog that
  // has no step.
  m_module->InjectFault("C_TRV_GetPinMinMax", 9, CKR_DEVICE_ERROR);
  Press("ID_BTN_CHANGE_SO_PIN");   // no dialog is planned: none may come
  EXPECT_EQ(StatusText(),
            "Failed to change SO PIN. A problem has occurred with the token or its slot.");
  EXPECT_EQ(TakeCalls(), Calls(9, "C_TRV_GetPinMinMax"));
}

TEST_F(PinWorkflowTest, SoPinChangeWhileLoggedInTellsOfTheLogout) {
  Start();
  LogInFirst();
  User().Then(EnterPinChange(kSoPin, kNewSoPin, kNewSoPin));
  Press("ID_BTN_CHANGE_SO_PIN");

  EXPECT_EQ(StatusText(), "SO PIN has been changed successfully. " + kLoggedOut);
  // PKCS#11 does not allow a user login and an SO login at the same time, so the user's login ends
  // before the SO PIN is checked. It is not restored after the change.
  EXPECT_EQ(TakeCalls(), (Calls{"C_TRV_GetPinMinMax", "C_Logout", "C_TRV_Login(87654321)",
                                "C_SetPIN(87654321,13572468)", "C_Logout"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  // The session of the user's login is kept, now without a login.
  EXPECT_NE(Record().hSession, 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
}

TEST_F(PinWorkflowTest, WrongSoPinWhileLoggedInSaysSoInBothPlaces) {
  Start();
  LogInFirst();
  User().Then(EnterPinChange(kWrongPin, kNewSoPin, kNewSoPin));
  User().Then([&](wxDialog &dialog) {
    // The first attempt has already cost the user the login, so the main window says so while the
    // retry dialog is still open.
    EXPECT_EQ(StatusText(), "Failed to change SO PIN. " + kLoggedOut);
    return EnterPinChange(kSoPin, kNewSoPin, kNewSoPin)(dialog);
  });
  Press("ID_BTN_CHANGE_SO_PIN");

  EXPECT_EQ(User().ShownDialogs()[1].status, "Incorrect SO PIN. 7 attempts left.\n" + kLoggedOut);
  // The sentence stays in the final text, although the user's login was lost in the first attempt
  // and not in the one that succeeded.
  EXPECT_EQ(StatusText(), "SO PIN has been changed successfully. " + kLoggedOut);
}

TEST_F(PinWorkflowTest, LockedSoPinWhileLoggedInClosesTheSessionWithoutTheSentence) {
  Start();
  LogInFirst();
  // Locked after the user has logged in, so the right SO PIN typed below is refused for the lock
  // and not for its value.
  ChangeToken([](simtoken::Token &token) { token.soPin.locked = true; });
  User().Then(EnterPinChange(kSoPin, kNewSoPin, kNewSoPin));
  Press("ID_BTN_CHANGE_SO_PIN");

  EXPECT_EQ(StatusText(), "Failed to change SO PIN. SO PIN is locked and cannot be used.");
  // A locked PIN leaves nothing to retry: one dialog, one refused login, then the session is
  // closed.
  EXPECT_EQ(TakeCalls(), (Calls{"C_TRV_GetPinMinMax", "C_Logout", "C_TRV_Login(87654321)",
                                "C_CloseSession"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_EQ(Record().hSession, 0u);
}

TEST_F(PinWorkflowTest, FailedSoPinSetLeavesNoSoLoginBehind) {
  Start();
  m_module->InjectFault("C_SetPIN", 1, CKR_DEVICE_ERROR);
  User().Then(EnterPinChange(kSoPin, kNewSoPin, kNewSoPin));
  Press("ID_BTN_CHANGE_SO_PIN");
  EXPECT_EQ(StatusText(),
            "Failed to change SO PIN. A problem has occurred with the token or its slot.");
  // The failed C_SetPIN is followed by a logout, because the SO login made for the check would
  // otherwise stay and block a user login.
  EXPECT_EQ(TakeCalls(), (Calls{"C_TRV_GetPinMinMax", "C_OpenSession", "C_TRV_Login(87654321)",
                                "C_SetPIN(87654321,13572468)", "C_Logout"}));
  LogInFirst();   // a user login can start again
}

TEST_F(PinWorkflowTest, FailedLogoutAfterTheSoPinChangeIsToldAfterIt) {
  Start();
  User().Then([&](wxDialog &dialog) {
    // The workflow's only logout is the one after C_SetPIN.
    m_module->InjectFault("C_Logout", 1, CKR_DEVICE_ERROR);
    return EnterPinChange(kSoPin, kNewSoPin, kNewSoPin)(dialog);
  });
  Press("ID_BTN_CHANGE_SO_PIN");

  EXPECT_EQ(StatusText(), "SO PIN has been changed successfully. Failed to logout. A problem "
                          "has occurred with the token or its slot.");
  // C_CloseSession appears here and not after a good logout: with the logout failed, it is the
  // close that ends the SO login.
  EXPECT_EQ(TakeCalls(), (Calls{"C_TRV_GetPinMinMax", "C_OpenSession", "C_TRV_Login(87654321)",
                                "C_SetPIN(87654321,13572468)", "C_Logout", "C_CloseSession"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_EQ(Record().hSession, 0u) << "the SO login went with its session";
  LogInFirst();   // a user login can start again

  // The token holds the new SO PIN: the old one is refused now.
  User().Then(EnterPinChange(kSoPin, kNewSoPin, kNewSoPin));
  // The retry dialog is itself the proof of the refusal, and the cancel ends it.
  User().Then(PressCancel());
  Press("ID_BTN_CHANGE_SO_PIN");
  EXPECT_EQ(User().ShownDialogs()[1].status, "Incorrect SO PIN. 7 attempts left.\n" + kLoggedOut);
}

TEST_F(PinWorkflowTest, UnlockWithAWrongSoPinThenTheRightOne) {
  Start();
  // The wrong SO PIN takes the count from 2 to 1, which also brings out the singular wording of
  // the dialog's text.
  ChangeToken([](simtoken::Token &token) {
    token.userPin.locked = true;
    token.soPin.triesLeft = 2;
  });
  User().Then(EnterUnlock(kNewPin, kNewPin, kWrongPin));
  User().Then([&](wxDialog &dialog) {
    EXPECT_EQ(StatusText(), "Failed to unlock the User PIN.");
    // All three fields come back empty, the new PIN included, so the next step has to type
    // everything again.
    for (const char *field : {"ID_TXT_USER_PIN", "ID_TXT_USER_PIN_COPY", "ID_TEXTCTRL3"}) {
      EXPECT_TRUE(dialogtest::Field(dialog, field).IsEmpty()) << field;
    }
    return EnterUnlock(kNewPin, kNewPin, kSoPin)(dialog);
  });
  Press("ID_BTN_UNLOCK_USER_PIN");

  EXPECT_EQ(User().ShownDialogs()[0].name, "GORMIK_UNLOCK_PIN_DLG");
  EXPECT_EQ(User().ShownDialogs()[1].status, "Incorrect SO PIN. Only 1 attempt left.");
  EXPECT_EQ(StatusText(), "User PIN has been unlocked successfully.");
  // The SO PIN goes straight into the unblock call, with no C_TRV_Login before it. Both attempts
  // share one session.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_UnblockUserPIN(99999999,55667788)",
                                "C_TRV_UnblockUserPIN(87654321,55667788)"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  LogInFirst(kNewPin);
}

TEST_F(PinWorkflowTest, UnlockWithALockedSoPinEndsAtOnce) {
  Start();
  ChangeToken([](simtoken::Token &token) { token.soPin.locked = true; });
  User().Then(EnterUnlock(kNewPin, kNewPin, kSoPin));
  Press("ID_BTN_UNLOCK_USER_PIN");
  EXPECT_EQ(StatusText(), "Failed to unlock the User PIN. SO PIN is locked and cannot be used.");
  // The SO PIN is the right one, so the refusal comes from the lock. It is met at the first call
  // and no second dialog follows.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_UnblockUserPIN(87654321,55667788)"}));
  EXPECT_EQ(User().ShownDialogs().size(), 1u);
}

// Fresh PINs typed into the three PIN workflows, one after the other (the last one with a
// wrong current PIN first, so that a retry takes the PIN typed again): once each is done, no
// copy of them in the form our strings hold (wide) is left in this process, freed or not.
// The toolkit's entries and the module hold other forms; the record keeps its PIN scrambled.
TEST_F(PinWorkflowTest, NoCopyOfTheTypedPinsIsLeftOnceTheWorkflowIsDone) {
  if (!testsupport::CanSearchMemory()) GTEST_SKIP() << "memory cannot be searched in this build";
  // Added to each character, it turns the digits 0x30 to 0x39 into 0x71 to 0x7A, the letters q to
  // z. The PINs the test holds in this form cannot be mistaken for copies the program left.
  constexpr unsigned char kShift = 0x41;
  const auto shifted = [&](const wxString &pin) {
    std::string text;
    for (const wxUniChar c : pin) text += static_cast<char>(c.GetValue() + kShift);
    return text;
  };
  // One character at a time, so that the test makes no whole plain copy of its own.
  const auto typeShifted = [&](wxDialog &dialog, const char *field, const std::string &pin) {
    wxTextCtrl &control = dialogtest::Field(dialog, field);
    control.Clear();
    for (const char c : pin) control.AppendText(wxString(wxUniChar(static_cast<unsigned char>(c - kShift))));
  };
  // The old SO PIN also exists as a plain constant of the tests, so it is typed but not searched
  // for.
  const std::string oldSoPin = shifted(kSoPin);
  const std::string soPin = testsupport::FreshShiftedDigits(8, kShift);
  const std::string unlockedPin = testsupport::FreshShiftedDigits(8, kShift);
  const std::string wrongPin = testsupport::FreshShiftedDigits(8, kShift);
  const std::string userPin = testsupport::FreshShiftedDigits(8, kShift);
  // Maps the address of each PIN to a name, so that a failed search can say which PIN was found
  // without printing it.
  const std::pair<const std::string *, const char *> names[] = {
      {&soPin, "SO PIN"}, {&unlockedPin, "unlocked User PIN"}, {&wrongPin, "wrong User PIN"},
      {&userPin, "new User PIN"}};
  using Entry = std::vector<std::pair<const char *, const std::string *>>;
  const Entry changeUser = {{"ID_TXT_CURRENT_PIN", &unlockedPin}, {"ID_TXT_NEW_PIN", &userPin},
                            {"ID_TXT_NEW_PIN_COPY", &userPin}};
  Entry wrongChangeUser = changeUser;
  // Index 0 is the current PIN field, so this line depends on the order of the entries in
  // changeUser.
  wrongChangeUser[0].second = &wrongPin;
  // The order of the stages matters: the SO PIN set by the first opens the second, and the PIN
  // unlocked by the second is the current one of the third. Each stage lists one entry per dialog
  // and the PINs to search for afterwards.
  const struct {
    const char *button;
    std::vector<Entry> shows;
    const char *status;
    std::vector<const std::string *> fresh;
  } stages[] = {
      {"ID_BTN_CHANGE_SO_PIN",
       {{{"ID_TXT_CURRENT_PIN", &oldSoPin}, {"ID_TXT_NEW_PIN", &soPin}, {"ID_TXT_NEW_PIN_COPY", &soPin}}},
       "SO PIN has been changed successfully.",
       {&soPin}},
      {"ID_BTN_UNLOCK_USER_PIN",
       {{{"ID_TXT_USER_PIN", &unlockedPin}, {"ID_TXT_USER_PIN_COPY", &unlockedPin}, {"ID_TEXTCTRL3", &soPin}}},
       "User PIN has been unlocked successfully.",
       {&soPin, &unlockedPin}},
      {"ID_BTN_CHANGE_USER_PIN", {wrongChangeUser, changeUser}, "User PIN has been changed successfully.",
       {&unlockedPin, &wrongPin, &userPin}},
  };
  Start();
  // The unlock stage starts from a locked User PIN. The SO PIN change before it does not need that
  // PIN.
  ChangeToken([](simtoken::Token &token) { token.userPin.locked = true; });
  for (const auto &stage : stages) {
    SCOPED_TRACE(stage.button);
    for (const Entry &entry : stage.shows) {
      // The step keeps a reference to the entry. This holds because the stages outlive the loop
      // and the step runs in the Press below, in the same round.
      User().Then([&](wxDialog &dialog) {
        for (const auto &[field, pin] : entry) typeShifted(dialog, field, *pin);
        dialogtest::Click(dialog, "ID_BTN_LEFT");
        return StepEnd::Answered;
      });
    }
    {
      // Must exist before Press and until the search is over, so that memory the workflow frees
      // can still be searched. The inner block ends it before the next stage.
      const testsupport::FreedMemoryKept kept;
      Press(stage.button);
      // A fatal check, because finding no PIN proves nothing if the workflow did not run to its
      // end.
      ASSERT_EQ(StatusText(), stage.status);
      ASSERT_EQ(User().ShownDialogs().size(), stage.shows.size());
      for (const std::string *pin : stage.fresh) {
        const auto *name = std::find_if(std::begin(names), std::end(names),
                                        [&](const auto &n) { return n.first == pin; });
        // The search pattern is built in shifted form and the shift is passed along, so the
        // pattern is no match for itself. An empty answer means that nothing was found.
        EXPECT_EQ(testsupport::FindInWritableMemory(testsupport::ShiftedWideNeedle(*pin, kShift), kShift), "")
            << name->second;
      }
    }
    User().ForgetShownDialogs();
    TakeCalls();
  }
  // The last stage began without a login, and a successful change of the User PIN leaves the user
  // logged in with the new one. The record therefore holds a PIN during the last search, in
  // scrambled form.
  EXPECT_TRUE(Record().IsLoggedIn());
}

}  // namespace
}  // namespace workflowtest
