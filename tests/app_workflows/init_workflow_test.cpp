// The Initialize button (kept hidden; reached through its handler) against the simulated
// module: first initialisation, re-initialisation after the SO check, the worker.
#include <wx/button.h>
#include <wx/checkbox.h>

#include <simtoken/token_rules.h>

#include "app/frame/gormik_frame.h"
#include "settings/gormik_settings.h"
#include "tests/app_dialogs/dialog_test_support.h"
#include "tests/app_polling/sim_module_test.h"
#include "token/messages.h"
#include "workflow_fixture.h"

namespace workflowtest {
namespace {

using Calls = std::vector<std::string>;

// Belongs in the status when the SO check has ended the user's login and the workflow then stops.
// Tests where the note must be missing check for that too.
const wxString kLoggedOut = "Token has been automatically logged out.";

bool PinIs(const simtoken::PinState &pin, const std::string &text) {
  return simtoken::PinMatches(pin, reinterpret_cast<const std::uint8_t *>(text.data()), text.size());
}

// The Initialise token dialog: optional PINs typed on manual pages, then OK.
ScriptedUser::Step AcceptInit(std::function<void(wxDialog &)> before = {}) {
  // The step runs only when the dialog opens, long after this function has returned, so the
  // callback is captured by value. It runs before the click, which lets a test change the dialog
  // or even the token at the last moment. An empty callback leaves the dialog as it was opened.
  return [before](wxDialog &dialog) {
    if (before) before(dialog);
    dialogtest::Click(dialog, "ID_BTN_LEFT");
    return StepEnd::Answered;
  };
}

// Each PIN goes into its field and into the copy that confirms it. The settings must ask for
// manual input, as ManualPins arranges, for these fields to be in use.
void TypeInitPins(wxDialog &dialog, const wxString &user, const wxString &so) {
  for (const auto &[field, pin] : {std::make_pair("ID_TXT_MANUAL_USER_PIN", user),
                                   std::make_pair("ID_TXT_MANUAL_USER_PIN_COPY", user),
                                   std::make_pair("ID_TXT_MANUAL_SO_PIN", so),
                                   std::make_pair("ID_TXT_MANUAL_SO_PIN_COPY", so)}) {
    dialogtest::Type(dialogtest::Field(dialog, field), pin);
  }
}

// Handed to Start as the change of settings. A failed ASSERT leaves only this function, not the
// test that called it.
void ManualPins(GORMIKSettings &settings) {
  ASSERT_TRUE(settings.SetUserPinType(PinTypeManualInput));
  ASSERT_TRUE(settings.SetSoPinType(PinTypeManualInput));
}

class InitWorkflowTest : public WorkflowTest {
 protected:
  // The token of the fixture made blank, then its slot selected.
  void StartBlank(const std::function<void(GORMIKSettings &)> &change = {},
                  const std::function<void(simtoken::Token &)> &token = {}) {
    Launch(kUserPin, change);
    // A fatal failure inside Launch returns from Launch alone, so without this check the code
    // below would work on a frame that may not exist.
    if (HasFatalFailure()) return;
    ChangeToken([&](simtoken::Token &t) {
      // Both flags go, so the token counts as having neither been initialised nor been given a
      // user PIN. The caller's own change comes after this and can still override it.
      t.flags &= ~static_cast<unsigned long>(CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED);
      if (token) token(t);
    });
    // The slot is selected after the change, so that the frame reads the blank token. The calls
    // made up to here are then thrown away, and a test's expected list starts with its own click.
    SelectSlot(0);
    TakeCalls();
  }

  // The hidden button's click; its handler returns once the worker runs.
  void ClickInitialize() {
    auto *button = wxDynamicCast(wxWindow::FindWindowByName("ID_BTN_INITIALIZE_TOKEN", &Frame()), wxButton);
    ASSERT_NE(button, nullptr);
    // The button is never shown, so a simulated mouse click could not reach it; the event is sent
    // to its handler directly.
    EXPECT_FALSE(button->IsShown());
    RunInLoop([button] {
      wxCommandEvent event(wxEVT_BUTTON, button->GetId());
      event.SetEventObject(button);
      button->ProcessWindowEvent(event);
    }, std::chrono::seconds(30));
  }

  // The click, and the wait for the worker.
  void PressInitialize() {
    ClickInitialize();
    WaitForInitialization();
  }

  // Returns at once when no worker was started, for example after Cancel, so it can follow any
  // outcome. Polling has to be running again on each of these paths.
  void WaitForInitialization() {
    ASSERT_TRUE(RunUntil([&] { return !Frame().IsInitializing(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(Frame().IsPollingPaused()) << "polling left paused";
  }

  wxString TokenNameRow() {
    const auto rows = DetailsRows();
    // The name is the fourth of the 15 rows shown for a token. Any other count gives a text that
    // makes a failed comparison readable, instead of an index out of range.
    return rows.size() == 15 ? rows[3].second : wxString("(no token rows)");
  }
};

TEST_F(InitWorkflowTest, ABlankTokenIsInitialisedWithoutAnSoCheck) {
  StartBlank();
  User().Then(AcceptInit());
  PressInitialize();

  EXPECT_EQ(StatusText(), "Token has been initialized successfully.");
  ASSERT_EQ(User().ShownDialogs().size(), 1u);
  EXPECT_EQ(User().ShownDialogs()[0].name, "GORMIK_INITIALIZE_TOKEN_DLG");
  // The first reading is the worker's look at the token before it changes anything, the last one
  // refreshes the record afterwards. No login appears, because a blank token needs no SO check.
  // The user PIN comes first in the logged arguments, the SO PIN second.
  EXPECT_EQ(TakeCalls(), (Calls{"C_GetTokenInfo", "C_TRV_InitToken(40971536,40971536)", "C_GetTokenInfo"}));
  const simtoken::Token token = TokenNow();
  EXPECT_TRUE(token.flags & CKF_TOKEN_INITIALIZED);
  EXPECT_EQ(token.label, "VELDA");
  EXPECT_TRUE(token.clearCardEnabled);
  EXPECT_EQ(token.userPin.errorLimit, 8u);
  EXPECT_EQ(token.maxRsaKeyPairs, 10u);
  EXPECT_EQ(TokenNameRow(), "VELDA");
  EXPECT_EQ(ButtonLabel("ID_BTN_INITIALIZE_TOKEN"), "Re-initialize Token");
  EXPECT_TRUE(ButtonEnabled("ID_BTN_LOGIN"));
  EXPECT_EQ(Record().hSession, 0u);
}

TEST_F(InitWorkflowTest, ALoggedInTokenIsReinitialisedAfterItsSoPinWasVerified) {
  Start(kUserPin, ManualPins);
  LogInFirst();
  User().Then(EnterPin(kSoPin));
  User().Then(AcceptInit([](wxDialog &d) { TypeInitPins(d, "2468", "13579135"); }));
  PressInitialize();

  EXPECT_EQ(StatusText(), "Token has been re-initialized successfully.");
  ASSERT_EQ(User().ShownDialogs().size(), 2u);
  EXPECT_EQ(User().ShownDialogs()[0].name, "GORMIK_SO_VERIFICATION_DLG_NAME");
  EXPECT_EQ(User().ShownDialogs()[1].name, "GORMIK_REINITIALIZE_TOKEN_DLG");
  // The first C_Logout ends the user's login, since the SO cannot log in beside it; the second
  // ends the SO's login once the PIN is verified. The session is closed before the worker reads
  // and initialises the token.
  EXPECT_EQ(TakeCalls(), (Calls{"C_Logout", "C_TRV_Login(87654321)", "C_Logout", "C_CloseSession",
                                "C_GetTokenInfo", "C_TRV_InitToken(2468,13579135)", "C_GetTokenInfo"}));
  const simtoken::Token token = TokenNow();
  EXPECT_TRUE(PinIs(token.userPin, "2468"));
  EXPECT_TRUE(PinIs(token.soPin, "13579135"));
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_EQ(Record().hSession, 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
  EXPECT_EQ(TokenNameRow(), "VELDA");
}

TEST_F(InitWorkflowTest, AWrongSoPinTellsTheTriesLeftAndTheLogout) {
  Start();
  LogInFirst();
  wxString statusAtRetry;
  User().Then(EnterPin("00000000"));
  // The retry dialog appears after the wrong PIN. The status has to be copied while it is open,
  // because cancelling replaces the text with the final message.
  User().Then([&](wxDialog &dialog) {
    statusAtRetry = StatusText();
    dialogtest::Click(dialog, "ID_BTN_RIGHT");
    return StepEnd::Answered;
  });
  PressInitialize();

  ASSERT_EQ(User().ShownDialogs().size(), 2u);
  EXPECT_EQ(statusAtRetry, "The specified SO PIN is incorrect. " + kLoggedOut);
  EXPECT_EQ(User().ShownDialogs()[1].status, GetPinErrorMessage(7, true, wxString()) + "\n" + kLoggedOut);
  EXPECT_EQ(StatusText(), "Token has not been re-initialized because the operation was cancelled. " + kLoggedOut);
  // There is a single C_Logout, for the user: the SO login failed, so there is none to end.
  EXPECT_EQ(TakeCalls(), (Calls{"C_Logout", "C_TRV_Login(00000000)", "C_CloseSession"}));
  EXPECT_EQ(TokenNow().label, "WORK TOKEN");
  EXPECT_EQ(TokenNow().soPin.triesLeft, 7u);
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_EQ(Record().hSession, 0u);
}

TEST_F(InitWorkflowTest, ALockedSoPinIsToldWithoutTheLogoutNote) {
  Start();
  LogInFirst();
  // Locked on the simulated token itself after the login, so that even the right SO PIN is
  // refused.
  ChangeToken([](simtoken::Token &token) { token.soPin.locked = true; token.soPin.triesLeft = 0; });
  User().Then(EnterPin(kSoPin));
  PressInitialize();

  EXPECT_EQ(StatusText(), GetPinErrorMessage(CKR_PIN_LOCKED, true, "Failed to re-initialize token."));
  EXPECT_FALSE(StatusText().Contains(kLoggedOut));
  EXPECT_EQ(TokenNow().label, "WORK TOKEN");
}

TEST_F(InitWorkflowTest, CancelAfterTheSoCheckOfALoggedInTokenTellsTheLogout) {
  Start();
  LogInFirst();
  User().Then(EnterPin(kSoPin));
  User().Then(PressCancel());
  PressInitialize();

  EXPECT_EQ(StatusText(), "Token has not been re-initialized because the operation was cancelled. " + kLoggedOut);
  // The second C_Logout ends the SO's login, which had succeeded before the user cancelled.
  EXPECT_EQ(TakeCalls(), (Calls{"C_Logout", "C_TRV_Login(87654321)", "C_Logout"}));
  EXPECT_EQ(TokenNow().label, "WORK TOKEN");
  EXPECT_FALSE(Record().IsLoggedIn());
}

// When the SO check does not go through, the record and the module agree: the login stays
// with its open session, or the record is logged out with it; the Login button then works.
struct UnverifiedSoCase {
  const char *name;
  bool failLogout;   // else Cancel in the SO PIN dialog
  // Calls made by the attempt itself. Empty means that Cancel came before the module was asked for
  // anything, so the user's login is untouched.
  std::vector<std::string> calls;
  // Expected state after the attempt; when true, the session handle must also be the one from
  // before.
  bool loggedIn;
  std::vector<std::string> nextCalls;   // of the Login button pressed afterwards
  const char *nextStatus;
};

// GoogleTest uses this to name the case in its messages; without it the struct would be printed as
// raw bytes.
void PrintTo(const UnverifiedSoCase &c, std::ostream *os) { *os << c.name; }

class UnverifiedSoTest : public InitWorkflowTest, public ::testing::WithParamInterface<UnverifiedSoCase> {};

TEST_P(UnverifiedSoTest, LeavesTheRecordAsTheModuleHasIt) {
  const UnverifiedSoCase &c = GetParam();
  Start();
  LogInFirst();
  // Kept from before the attempt, to tell a login that was left alone from one that was ended and
  // made again.
  const CK_SESSION_HANDLE session = Record().hSession;
  if (c.failLogout) {
    // Only the next C_Logout fails. The session is closed after it, and closing the last session
    // with a token also ends its login, so the record must end up logged out.
    m_module->InjectFault("C_Logout", 1, CKR_DEVICE_ERROR);
    User().Then(EnterPin(kSoPin));
  } else {
    User().Then(PressCancel());
  }
  PressInitialize();

  const wxString expectedStatus =
      c.failLogout ? GetCryptokiErrorMessage(CKR_DEVICE_ERROR, "Failed to re-initialize token.") + " " + kLoggedOut
                   : wxString("Token has not been re-initialized because the operation was cancelled.");
  EXPECT_EQ(StatusText(), expectedStatus);
  EXPECT_EQ(TakeCalls(), c.calls);
  EXPECT_EQ(Record().IsLoggedIn(), c.loggedIn);
  EXPECT_EQ(Record().hSession, c.loggedIn ? session : 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), c.loggedIn ? "Logout" : "Login");
  EXPECT_TRUE(ButtonEnabled("ID_BTN_LOGIN"));
  EXPECT_EQ(ButtonEnabled("ID_BTN_RENAME_TOKEN"), c.loggedIn);
  EXPECT_EQ(TokenNow().label, "WORK TOKEN");

  // The Login button toggles. A record still logged in is logged out without a dialog; otherwise
  // the PIN dialog opens and needs a planned answer. Either way the login state is reversed at the
  // end.
  if (!c.loggedIn) User().Then(EnterPin(kUserPin));
  Press("ID_BTN_LOGIN");
  EXPECT_EQ(StatusText(), c.nextStatus);
  EXPECT_EQ(TakeCalls(), c.nextCalls);
  EXPECT_EQ(Record().IsLoggedIn(), !c.loggedIn);
}

INSTANTIATE_TEST_SUITE_P(
    Triggers, UnverifiedSoTest,
    ::testing::Values(
        UnverifiedSoCase{"CancelWhileLoggedIn", false, {}, true,
                         {"C_Logout", "C_CloseSession"}, "User has logged out successfully."},
        UnverifiedSoCase{"FailedLogoutBeforeTheSoLogin", true, {"C_Logout", "C_CloseSession"}, false,
                         {"C_OpenSession", "C_TRV_Login(11223344)"}, "User has logged in successfully."}),
    [](const ::testing::TestParamInfo<UnverifiedSoCase> &info) { return std::string(info.param.name); });

TEST_F(InitWorkflowTest, AnotherUsersLoginIsEndedOnceAndNoMore) {
  Start();
  LogInFirst();
  Record().LogOut();   // the record forgot the login; the token still has it
  // Two faults cover the first SO login and its repetition. One C_Logout is made between them, and
  // after the second refusal the workflow gives up instead of going round again.
  m_module->InjectFault("C_TRV_Login", 2, CKR_USER_ANOTHER_ALREADY_LOGGED_IN);
  User().Then(EnterPin(kSoPin));
  PressInitialize();

  EXPECT_EQ(StatusText(), GetCryptokiErrorMessage(CKR_USER_ANOTHER_ALREADY_LOGGED_IN,
                                                  "Failed to re-initialize token."));
  EXPECT_EQ(TakeCalls(), (Calls{"C_TRV_Login(87654321)", "C_Logout", "C_TRV_Login(87654321)",
                                "C_CloseSession"}));
  EXPECT_EQ(TokenNow().label, "WORK TOKEN");
}

TEST_F(InitWorkflowTest, AnOpenSessionIsClosedAndTheCallMadeOnceMore) {
  struct Case {
    // How many C_TRV_InitToken calls in a row are refused. With 1 the repetition succeeds; with 2
    // it fails as well, and no third call may follow.
    CK_ULONG faults;
    // Null for the second case, whose expected text is built from the error code at the
    // comparison.
    const char *status;
    Calls calls;
  };
  // The order must stay as it is: the second case runs on the token that the first one has
  // initialised.
  const Case cases[] = {
      {1, "Token has been initialized successfully.",
       {"C_GetTokenInfo", "C_TRV_InitToken(40971536,40971536)", "C_CloseAllSessions",
        "C_TRV_InitToken(40971536,40971536)", "C_GetTokenInfo"}},
      {2, nullptr,
       {"C_GetTokenInfo", "C_TRV_InitToken(40971536,40971536)", "C_CloseAllSessions",
        "C_TRV_InitToken(40971536,40971536)"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.faults);
    if (c.faults == 1) {
      StartBlank();
    }
    m_module->InjectFault("C_TRV_InitToken", c.faults, CKR_SESSION_EXISTS);
    if (c.faults == 2) {
      // The first case initialised the token: the SO check comes first now.
      User().Then(EnterPin(kFactoryPin));
    }
    User().Then(AcceptInit());
    PressInitialize();
    Calls calls = TakeCalls();
    if (c.faults == 2) {
      ASSERT_GE(calls.size(), 3u);
      calls.erase(calls.begin(), calls.begin() + 3);   // the SO check and its session
      calls.erase(calls.begin());                        // the worker closes that session
      EXPECT_EQ(StatusText(), GetCryptokiErrorMessage(CKR_SESSION_EXISTS, "Failed to initialize token."));
    } else {
      EXPECT_EQ(StatusText(), c.status);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(InitWorkflowTest, ATokenSwappedBeforeTheCallIsNeverWiped) {
  StartBlank();
  // The swap happens while the dialog is open, just before OK is pressed: the token was already
  // chosen, but the worker has not looked at it yet. The one reading in the expected calls is what
  // reveals the other token, and no C_TRV_InitToken follows.
  User().Then(AcceptInit([&](wxDialog &) {
    ChangeToken([](simtoken::Token &token) {
      token.serial = "SWAPPED01";
      token.label = "OTHER";
    });
  }));
  PressInitialize();

  EXPECT_EQ(StatusText(), "Failed to initialize token. The card/token in the slot is not the one that "
                          "was chosen; it has not been changed.");
  EXPECT_EQ(TakeCalls(), (Calls{"C_GetTokenInfo"}));
  EXPECT_EQ(TokenNow().label, "OTHER");
  EXPECT_FALSE(TokenNow().flags & CKF_TOKEN_INITIALIZED);
}

TEST_F(InitWorkflowTest, AFailedReadingAfterTheInitialisationStillTellsTheSuccess) {
  StartBlank();
  // The delay keeps the worker inside the call long enough for the fault to be set between the two
  // readings. Set any earlier, it would hit the reading before the initialisation instead.
  polltest::SimControls().SetDelay("C_TRV_InitToken", 500);
  User().Then(AcceptInit());
  ClickInitialize();
  // The serial number was read again; the reading after the call is the one to fail.
  ASSERT_TRUE(RunUntil([&] {
    const auto calls = m_module->JournalFunctions();
    return std::find(calls.begin(), calls.end(), "C_GetTokenInfo") != calls.end();
  }));
  m_module->InjectFault("C_GetTokenInfo", 1, CKR_DEVICE_ERROR);
  WaitForInitialization();

  EXPECT_EQ(StatusText(), "Token has been initialized successfully. Failed to retrieve token info. A "
                          "problem has occurred with the token or its slot.");
  EXPECT_TRUE(TokenNow().flags & CKF_TOKEN_INITIALIZED);
  EXPECT_TRUE(PinIs(TokenNow().userPin, "40971536"));
  // The failed reading is not kept: the record holds the information read before.
  EXPECT_FALSE(Record().tokenInfo.flags & CKF_TOKEN_INITIALIZED);
  EXPECT_EQ(Record().tokenRv, static_cast<CK_RV>(CKR_OK));
  EXPECT_TRUE(DetailsRows().empty());
}

TEST_F(InitWorkflowTest, NeitherTheWindowNorTheTrayExitsWhileItRuns) {
  StartBlank();
  // Long enough for the checks below to run while the worker is still inside the call.
  // ClickInitialize returns without waiting for it to finish.
  polltest::SimControls().SetDelay("C_TRV_InitToken", 800);
  User().Then(AcceptInit());
  ClickInitialize();
  ASSERT_TRUE(Frame().IsInitializing());
  EXPECT_TRUE(Frame().IsPollingPaused());
  EXPECT_EQ(StatusText(), "Initializating token . . . Please do not remove card/token.");
  EXPECT_FALSE(Frame().IsTrayMenuEnabled());
  // Close() returns false when the close event was vetoed, and the frame must not have been marked
  // for deletion either.
  EXPECT_FALSE(Frame().Close());
  EXPECT_FALSE(Frame().IsBeingDeleted());
  EXPECT_EQ(StatusText(), "Please wait until the token initialization has finished.");
  EXPECT_TRUE(m_boxes.Boxes().empty());   // not even the exit question
  WaitForInitialization();
  EXPECT_EQ(StatusText(), "Token has been initialized successfully.");
  EXPECT_TRUE(Frame().IsTrayMenuEnabled());
}

TEST_F(InitWorkflowTest, AWorkerThatCannotStartIsToldAndTheButtonsComeBack) {
  StartBlank();
  // Replaces the start of the thread by an error result, so the worker never runs and the token
  // receives no call. The frame has to undo by itself what it had prepared for the worker.
  Frame().SetInitializationStarter([](InitializationThread &) { return wxTHREAD_NO_RESOURCE; });
  User().Then(AcceptInit());
  PressInitialize();

  EXPECT_EQ(StatusText(), GetThreadErrorMessage(wxTHREAD_NO_RESOURCE, "Failed to initialize token."));
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_FALSE(Frame().IsInitializing());
  EXPECT_TRUE(ButtonEnabled("ID_BTN_INITIALIZE_TOKEN"));
  EXPECT_TRUE(ButtonEnabled("ID_TRE_SLOT_LIST"));
}

struct SettingsCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char *name;
  std::function<void(GORMIKSettings &)> change;
  const char *status;
};

// The setters accept these values, as the assertions show, so the workflow itself has to reject
// them before it starts.
const SettingsCase kUnusableSettings[] = {
    {"MinimumAboveMaximum", [](GORMIKSettings &s) { ASSERT_TRUE(s.SetUserPinMinLen(9)); },
     "Failed to initialize token. The User PIN lengths in the settings must keep 1 <= minimum <= maximum <= 16."},
    {"NegativeSoErrorLimit", [](GORMIKSettings &s) { ASSERT_TRUE(s.SetSoPinErrorLimit(-3)); },
     "Failed to initialize token. The SO PIN error limit in the settings must be from 1 to 15."},
    {"NoKeyPairs", [](GORMIKSettings &s) { ASSERT_TRUE(s.SetMaxRsaKeyPairs(0)); },
     "Failed to initialize token. The maximum number of RSA key pairs in the settings must be from 1 to 255."},
    {"LabelWithSerialPast32",
     [](GORMIKSettings &s) {
       // The label has 22 characters; with the underscore and the ten characters of the serial
       // number it reaches 33, one more than fits.
       ASSERT_TRUE(s.SetTokenLabel("A LABEL OF TWENTY-TWO."));
       ASSERT_TRUE(s.SetAppendSerialNumberToLabel(true));
     },
     "Failed to initialize token. The token label \"A LABEL OF TWENTY-TWO._VT00000077\" is longer than 32 "
     "characters."},
};

class UnusableSettingsTest : public InitWorkflowTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(UnusableSettingsTest, StopTheWorkflowBeforeTheTokenIsTouched) {
  // No dialog step is planned, because the settings must be rejected before the first dialog
  // opens.
  StartBlank(GetParam().change);
  PressInitialize();
  EXPECT_EQ(StatusText(), GetParam().status);
  EXPECT_TRUE(User().ShownDialogs().empty());
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(ButtonEnabled("ID_BTN_INITIALIZE_TOKEN"));
  EXPECT_FALSE(TokenNow().flags & CKF_TOKEN_INITIALIZED);
}

INSTANTIATE_TEST_SUITE_P(Settings, UnusableSettingsTest, ::testing::ValuesIn(kUnusableSettings),
                         [](const ::testing::TestParamInfo<SettingsCase> &info) { return info.param.name; });

TEST_F(InitWorkflowTest, TheSerialNumberIsAppendedWithoutItsPadding) {
  // Twelve characters; the field holds them with four blanks.
  StartBlank(
      [](GORMIKSettings &s) {
        ASSERT_TRUE(s.SetTokenLabel("ABCDE"));
        ASSERT_TRUE(s.SetAppendSerialNumberToLabel(true));
      },
      [](simtoken::Token &token) { token.serial = "SN1234567890"; });
  User().Then(AcceptInit());
  PressInitialize();
  EXPECT_EQ(StatusText(), "Token has been initialized successfully.");
  // Five characters, the underscore and twelve of the serial number make 18. With the padding
  // kept, four blanks would follow in the label.
  EXPECT_EQ(TokenNow().label, "ABCDE_SN1234567890");
  EXPECT_EQ(TokenNameRow(), "ABCDE_SN1234567890");
}

TEST_F(InitWorkflowTest, ClearCardSwitchedOffMakesTheNextInitialisationFail) {
  StartBlank();
  // Answers the message box that comes up when the option is switched off in the dialog; the count
  // further down checks that exactly one box appeared.
  m_boxes.PlanAnswer(wxID_YES);
  User().Then(AcceptInit([](wxDialog &dialog) {
    auto &box = dynamic_cast<wxCheckBox &>(dialogtest::Child(dialog, "ID_CHK_ENABLE_CC"));
    box.SetValue(false);
    // SetValue() changes the box without sending an event, so the event is sent by hand for the
    // dialog's handler to run.
    wxCommandEvent event(wxEVT_CHECKBOX, box.GetId());
    event.SetEventObject(&box);
    box.ProcessWindowEvent(event);
  }));
  PressInitialize();
  // Fatal, since the second half needs a token that is initialised and has the function switched
  // off.
  ASSERT_EQ(StatusText(), "Token has been initialized successfully.");
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].caption, "TAVLEN");
  EXPECT_FALSE(TokenNow().clearCardEnabled);

  // The token is no longer blank, so the SO PIN is asked for first, and it is the one the first
  // initialisation has set.
  User().Then(EnterPin(kFactoryPin));
  User().Then(AcceptInit());
  PressInitialize();
  EXPECT_EQ(StatusText(), "Failed to initialize token. The zeroize user data function for the token has "
                          "been permanently disabled.");
  EXPECT_TRUE(PinIs(TokenNow().soPin, "40971536"));
}

}  // namespace
}  // namespace workflowtest
