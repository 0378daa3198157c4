// The Login button: the login with its retries, the logout, the already-logged-in answer,
// the change of a factory default User PIN, and a dialog ended by the polling.
#include <dlfcn.h>

#include <simtoken/devices.h>
#include <wx/textctrl.h>

#include "app/frame/gormik_frame.h"
#include "settings/gormik_settings.h"
#include "tests/app_dialogs/dialog_test_support.h"
#include "tests/app_polling/sim_module_test.h"
#include "workflow_fixture.h"

namespace workflowtest {
namespace {

using Calls = std::vector<std::string>;
// Eight characters, so the dialog passes it on and the token itself refuses it: the tests find it
// in the recorded C_TRV_Login call.
const wxString kWrongPin = "99999999";
const wxString kNewPin = "55667788";

// A step that first looks at what the main window shows behind the dialog.
ScriptedUser::Step Checking(std::function<void()> check, ScriptedUser::Step step) {
  // Both functions are captured by copy, because the returned step runs later, when its dialog
  // opens. What the check itself holds by reference must live until Press returns.
  return [check, step](wxDialog &dialog) {
    check();
    return step(dialog);
  };
}

class LoginWorkflowTest : public WorkflowTest {};

TEST_F(LoginWorkflowTest, WrongPinWithThreeTriesLeftThenTheRightOne) {
  Start();
  // One wrong PIN takes the count from 4 to 3, the number the second dialog must name.
  ChangeToken([](simtoken::Token &token) { token.userPin.triesLeft = 4; });
  User().Then(EnterPin(kWrongPin));
  User().Then(Checking([&] { EXPECT_EQ(StatusText(), "Failed to login."); }, EnterPin(kUserPin)));
  // The dialogs open and close inside this call, so their steps are queued before it and the
  // results can be read right after it.
  Press("ID_BTN_LOGIN");

  EXPECT_EQ(StatusText(), "User has logged in successfully.");
  ASSERT_EQ(User().ShownDialogs().size(), 2u);
  EXPECT_EQ(User().ShownDialogs()[0].name, "GORMIK_LOGIN_DLG");
  EXPECT_EQ(User().ShownDialogs()[0].status, "");
  EXPECT_EQ(User().ShownDialogs()[1].status, "Incorrect User PIN. 3 attempts left.");
  // One C_OpenSession for two logins: the retry goes on in the session the first attempt opened.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(99999999)", "C_TRV_Login(11223344)"}));
  EXPECT_TRUE(Record().IsLoggedIn());
  EXPECT_NE(Record().hSession, 0u);
  // The record holds the PIN in a scrambled form that must differ from the typed text, while
  // TakePin gives the plain PIN back.
  EXPECT_NE(Record().ScrambledPin(), kUserPin);
  EXPECT_EQ(Record().TakePin(), kUserPin);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Logout");
  EXPECT_TRUE(ButtonEnabled("ID_BTN_CHANGE_USER_PIN"));
  // The right PIN puts the counter back to 8, although the wrong one had brought it down to 3.
  EXPECT_EQ(TokenNow().userPin.triesLeft, 8u);
}

TEST_F(LoginWorkflowTest, LastWrongTryLocksThePinWithoutAnotherDialog) {
  Start();
  ChangeToken([](simtoken::Token &token) { token.userPin.triesLeft = 1; });
  // One step is enough: the count falls from 1 to 0, the PIN locks, and the workflow must end
  // instead of asking again.
  User().Then(EnterPin(kWrongPin));
  Press("ID_BTN_LOGIN");

  EXPECT_EQ(StatusText(), "Failed to login. User PIN is locked and cannot be used.");
  EXPECT_EQ(User().ShownDialogs().size(), 1u);
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(99999999)"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_NE(Record().hSession, 0u) << "the session stays for the next attempt";
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
  EXPECT_TRUE(TokenNow().userPin.locked);
}

TEST_F(LoginWorkflowTest, CancelAfterAWrongPinLeavesTheTokenLoggedOutAndPollingRunning) {
  Start();
  User().Then(EnterPin(kWrongPin));
  User().Then(PressCancel());
  Press("ID_BTN_LOGIN");

  EXPECT_EQ(StatusText(), "User has not logged in because the operation was cancelled.");
  // The counter was not changed here, so it falls from its full 8 to 7.
  EXPECT_EQ(User().ShownDialogs()[1].status, "Incorrect User PIN. 7 attempts left.");
  // The cancel adds no call: the session opened for the first attempt is neither used again nor
  // closed.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(99999999)"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
  EXPECT_TRUE(ButtonEnabled("ID_BTN_LOGIN"));
  // The retry kept polling paused; the end of the workflow resumed it.
  ASSERT_TRUE(guitest::RunSim({"--root", Root(), "add-reader", "Reader B"}));
  // The new reader can reach the tree only through a poll, so two rows within six seconds show
  // that polling runs again.
  EXPECT_TRUE(RunUntil([&] { return TreeRows().size() == 2; }, std::chrono::seconds(6)));
}

// The token is logged in by another session of this process, behind the record's back.
void LogInBehindTheRecord(GORMIKFrame &frame, CK_SLOT_ID slot, const wxString &pin) {
  // RTLD_NOLOAD gives a handle only if the library is already in the process, so the login below
  // goes to the same module state the program uses. The handle adds a reference, which dlclose
  // gives back.
  void *module = ::dlopen("libveldpkcs11.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(module, nullptr);
  auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(module, "C_GetFunctionList"));
  CK_FUNCTION_LIST_PTR list = nullptr;
  ASSERT_EQ(getList(&list), CKR_OK);
  // The vendor login is fetched by its position, through the list that C_GetFunctionList returned.
  auto login = reinterpret_cast<CK_C_TRV_Login>(ck_trv_function_at(list, CK_TRV_POS_LOGIN));
  // Polling is held until both calls are done. The ASSERT checks stand before this line and EXPECT
  // checks follow it, so a failed check cannot leave the function with polling still paused.
  frame.PausePoll();
  CK_SESSION_HANDLE session = 0;
  // The session is left open on return: in PKCS#11 a login belongs to the application's sessions
  // with the token, and closing the last of them would end it.
  EXPECT_EQ(list->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                &session), CKR_OK);
  // A copy of its own, because the login takes a pointer to non-const bytes.
  std::string bytes = pin.ToStdString();
  EXPECT_EQ(login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(bytes.data()), bytes.size()),
            CKR_OK);
  frame.ResumePoll();
  ::dlclose(module);
}

TEST_F(LoginWorkflowTest, AlreadyLoggedInLogsOutAndInAgainWithoutAsking) {
  Start();
  LogInBehindTheRecord(Frame(), Record().slotId, kUserPin);
  // Drops the calls the helper made, so that the comparison below sees those of the button alone.
  TakeCalls();
  User().Then(EnterPin(kUserPin));
  Press("ID_BTN_LOGIN");

  EXPECT_EQ(StatusText(), "User has logged in successfully.");
  EXPECT_EQ(User().ShownDialogs().size(), 1u);
  // The first login meets the login that is already there. The workflow then logs out and sends
  // the same typed PIN again, which is why one dialog is enough for two logins.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(11223344)", "C_Logout",
                                "C_TRV_Login(11223344)"}));
  EXPECT_TRUE(Record().IsLoggedIn());
}

// The token stays logged in behind a failed logout: a second login would only hide that.
TEST_F(LoginWorkflowTest, AlreadyLoggedInWhoseLogoutFailsTellsTheLogoutsFailure) {
  Start();
  LogInBehindTheRecord(Frame(), Record().slotId, kUserPin);
  TakeCalls();
  User().Then([&](wxDialog &dialog) {
    // The fault hits one call, the first C_Logout after the PIN is entered, which is the
    // workflow's attempt to clear the other login.
    m_module->InjectFault("C_Logout", 1, CKR_DEVICE_ERROR);
    return EnterPin(kUserPin)(dialog);
  });
  Press("ID_BTN_LOGIN");

  EXPECT_EQ(StatusText(), "Failed to login. A problem has occurred with the token or its slot.");
  EXPECT_EQ(User().ShownDialogs().size(), 1u);
  // The list ends with the failed logout: no second C_TRV_Login and no C_CloseSession may follow.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(11223344)", "C_Logout"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
}

TEST_F(LoginWorkflowTest, LogoutEndsTheLoginAndTheSession) {
  Start();
  LogInFirst();
  // The same button logs out here, because the record is logged in. The login's own calls are not
  // in the list below.
  Press("ID_BTN_LOGIN");
  EXPECT_EQ(StatusText(), "User has logged out successfully.");
  EXPECT_EQ(TakeCalls(), (Calls{"C_Logout", "C_CloseSession"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_EQ(Record().hSession, 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
}

TEST_F(LoginWorkflowTest, LogoutOfATokenThatLoggedOutOnItsOwnForgetsTheLogin) {
  Start();
  LogInFirst();
  // The token is logged out through the simulator, so the record still believes in its login until
  // C_Logout fails.
  ASSERT_TRUE(guitest::RunSim({"--root", Root(), "logout", "Reader A"}));
  Press("ID_BTN_LOGIN");
  EXPECT_EQ(StatusText(), "Failed to logout. Token has been automatically logged out.");
  // The session is closed although the logout failed, so that the record ends in the same state as
  // after a good logout.
  EXPECT_EQ(TakeCalls(), (Calls{"C_Logout", "C_CloseSession"}));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
}

TEST_F(LoginWorkflowTest, NoSelectionIsRefusedWithoutADialog) {
  // Launch leaves no slot selected, unlike the Start the other tests use, so the handler has no
  // token to work on.
  Launch();
  Press("ID_BTN_LOGIN");
  EXPECT_EQ(StatusText(), "Invalid selection.");
  EXPECT_TRUE(User().ShownDialogs().empty());
  EXPECT_TRUE(TakeCalls().empty());
}

TEST_F(LoginWorkflowTest, TokenPulledWhileTheDialogIsOpenEndsTheWorkflowSilently) {
  Start();
  // The step gives no PIN and presses no button: it pulls the token and waits for the dialog to be
  // ended from outside.
  User().Then(DoAndWait([&] { ASSERT_TRUE(guitest::RunSim({"--root", Root(), "remove", "Reader A"})); }));
  Press("ID_BTN_LOGIN");

  EXPECT_TRUE(TreeShows({"Reader A [No Card Present]"}));
  // This is the text of the slot list update. A failure or cancel text of the login would have
  // replaced it.
  EXPECT_EQ(StatusText(), "Slot list has been updated.");
  // rfind with position 0 tests for a prefix, so a login is found whatever PIN follows the name.
  // Other calls are let through.
  for (const std::string &call : TakeCalls()) {
    EXPECT_TRUE(call.rfind("C_OpenSession", 0) != 0 && call.rfind("C_TRV_Login", 0) != 0) << call;
  }
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_FALSE(ButtonEnabled("ID_BTN_LOGIN"));
}

class DefaultPinTest : public WorkflowTest {
 protected:
  // The token's PIN and the default in the settings are given separately, so that a test can make
  // them differ.
  void StartAsking(const wxString &userPin, const wxString &defaultPin = kFactoryPin) {
    Start(userPin, [&](GORMIKSettings &settings) {
      ASSERT_TRUE(settings.SetAskToChangeDefaultPin(true));
      ASSERT_TRUE(settings.SetDefaultUserPinValue(defaultPin));
    });
  }
};

TEST_F(DefaultPinTest, FactoryPinIsChangedRightAfterTheLogin) {
  StartAsking(kFactoryPin);
  User().Then(EnterPin(kFactoryPin));
  User().Then([&](wxDialog &dialog) {
    EXPECT_EQ(StatusText(), "User has logged in successfully.");
    // The current PIN was typed a moment ago in the login dialog, so its field is hidden. That is
    // why the first argument of EnterPinChange is empty here.
    EXPECT_FALSE(dialogtest::Field(dialog, "ID_TXT_CURRENT_PIN").IsShown());
    // The default again is no new PIN: the dialog itself refuses it.
    EnterPinChange("", kFactoryPin, kFactoryPin)(dialog);
    // Still modal means the refusal happened inside the same dialog, so the next entry answers it
    // without a third one being shown.
    EXPECT_TRUE(dialog.IsModal());
    EXPECT_EQ(dialogtest::StatusOf(dialog), "Please input a new User PIN.");
    return EnterPinChange("", kNewPin, kNewPin)(dialog);
  });
  Press("ID_BTN_LOGIN");

  EXPECT_EQ(StatusText(), "User has logged in successfully. Default User PIN has also been changed.");
  EXPECT_EQ(User().ShownDialogs()[1].name, "GORMIK_CHANGE_PIN_DLG");
  // After C_SetPIN the workflow logs out and in again with the new PIN, so the PIN the record
  // keeps is one the token has accepted.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(40971536)",
                                "C_SetPIN(40971536,55667788)", "C_Logout", "C_TRV_Login(55667788)"}));
  EXPECT_TRUE(Record().IsLoggedIn());
  EXPECT_EQ(Record().TakePin(), kNewPin);
}

TEST_F(DefaultPinTest, CancelKeepsTheLoginWithTheDefaultPin) {
  StartAsking(kFactoryPin);
  User().Then(EnterPin(kFactoryPin));
  User().Then(PressCancel());
  Press("ID_BTN_LOGIN");

  EXPECT_EQ(StatusText(),
            "User has logged in successfully but default User PIN has not been changed. ");
  // The cancel leaves the first login as it is: no C_SetPIN, no logout.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(40971536)"}));
  EXPECT_TRUE(Record().IsLoggedIn());
  EXPECT_EQ(Record().TakePin(), kFactoryPin);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Logout");
}

// The comparison with the default respects case: ABCDEFGH on the token is not the abcdefgh of the
// settings.
TEST_F(DefaultPinTest, NoChangeAskedForAPinDifferingOnlyInCase) {
  // Only the login dialog is planned: a change dialog would find no step and fail.
  StartAsking("ABCDEFGH", "abcdefgh");
  User().Then(EnterPin("ABCDEFGH"));
  Press("ID_BTN_LOGIN");
  EXPECT_EQ(StatusText(), "User has logged in successfully.");
  EXPECT_EQ(User().ShownDialogs().size(), 1u);
}

TEST_F(DefaultPinTest, NoChangeAskedWhenTheSettingIsOff) {
  // The token holds the factory PIN, so it is the setting alone that keeps the change dialog away.
  Start(kFactoryPin);
  User().Then(EnterPin(kFactoryPin));
  Press("ID_BTN_LOGIN");
  EXPECT_EQ(StatusText(), "User has logged in successfully.");
  EXPECT_EQ(User().ShownDialogs().size(), 1u);
}

TEST_F(DefaultPinTest, FailedSetPinKeepsTheLoginWithTheDefaultPin) {
  StartAsking(kFactoryPin);
  User().Then(EnterPin(kFactoryPin));
  User().Then([&](wxDialog &dialog) {
    m_module->InjectFault("C_SetPIN", 1, CKR_DEVICE_ERROR);
    return EnterPinChange("", kNewPin, kNewPin)(dialog);
  });
  Press("ID_BTN_LOGIN");
  EXPECT_EQ(StatusText(), "User has logged in successfully. Default User PIN has not been "
                          "changed. A problem has occurred with the token or its slot.");
  // With C_SetPIN failed the token still holds the old PIN, so the login stands and no logout
  // follows.
  EXPECT_EQ(TakeCalls(), (Calls{"C_OpenSession", "C_TRV_Login(40971536)",
                                "C_SetPIN(40971536,55667788)"}));
  EXPECT_TRUE(Record().IsLoggedIn());
  EXPECT_EQ(Record().TakePin(), kFactoryPin);
}

// Once the token holds the new PIN, a failure after it is told after the change, and the
// record keeps no PIN it is not logged in with.
TEST_F(DefaultPinTest, FailureAfterTheChangeIsToldOnItsOwn) {
  // Each case names the call that fails after C_SetPIN, the sentence it adds and the calls up to
  // C_CloseSession. A failed C_Logout must stop the workflow before the second login.
  const struct {
    const char *function;
    const char *tail;
    Calls calls;
  } cases[] = {
      {"C_Logout", "Failed to logout.",
       {"C_OpenSession", "C_TRV_Login(40971536)", "C_SetPIN(40971536,55667788)", "C_Logout",
        "C_CloseSession"}},
      {"C_TRV_Login", "Failed to login.",
       {"C_OpenSession", "C_TRV_Login(40971536)", "C_SetPIN(40971536,55667788)", "C_Logout",
        "C_TRV_Login(55667788)", "C_CloseSession"}},
  };
  StartAsking(kFactoryPin);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.function);
    ChangeToken([](simtoken::Token &token) {   // the factory PIN again
      // Only the PIN object is replaced, so the rest of the token stays as it was. The first case
      // had left the new PIN on it.
      token.userPin = simtoken::MakeToken(simtoken::TokenSpec()).userPin;
    });
    User().Then(EnterPin(kFactoryPin));
    User().Then([&](wxDialog &dialog) {
      // Set in the second dialog, when the first login is over. Set any earlier, the C_TRV_Login
      // fault would hit the login with the factory PIN instead of the one with the new PIN.
      m_module->InjectFault(c.function, 1, CKR_DEVICE_ERROR);
      return EnterPinChange("", kNewPin, kNewPin)(dialog);
    });
    Press("ID_BTN_LOGIN");
    EXPECT_EQ(StatusText(),
              wxString("User has logged in successfully. Default User PIN has also been changed. ") +
                  c.tail +
                  " A problem has occurred with the token or its slot. Token has been "
                  "automatically logged out.");
    EXPECT_EQ(TakeCalls(), c.calls);
    EXPECT_FALSE(Record().IsLoggedIn());
    EXPECT_TRUE(Record().ScrambledPin().empty());
    EXPECT_EQ(Record().hSession, 0u);
    EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");

    // The token holds the new PIN.
    User().Then(EnterPin(kNewPin));
    Press("ID_BTN_LOGIN");
    EXPECT_EQ(StatusText(), "User has logged in successfully.");
    // Logs out again, so that the next case's first press is a login and not a logout.
    Press("ID_BTN_LOGIN");
    EXPECT_EQ(StatusText(), "User has logged out successfully.");
    TakeCalls();
  }
}

}  // namespace
}  // namespace workflowtest
