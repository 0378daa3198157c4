/*
 * Sets up a simulated reader and token, starts the program on them and lets tests press its
 * buttons. Launch replaces the frame's dialog runner with a ScriptedUser, and Start goes on to
 * select the slot. Press then drives a workflow to its end, and TakeCalls turns the module's
 * journal into short texts to compare. The setup helpers empty the journal when they finish, so a
 * test sees only the calls made after them.
 */
#include "workflow_fixture.h"

#include <cstring>

#include <openssl/crypto.h>
#include <simtoken/devices.h>
#include <simtoken/state_store.h>
#include <wx/button.h>

#include "app/frame/gormik_frame.h"
#include "settings/gormik_settings.h"
#include "tests/app_polling/sim_module_test.h"

namespace workflowtest {

namespace {

constexpr const char *kReader = "Reader A";
// A poller that stays in the module for a while finds a workflow call without a pause.
constexpr CK_ULONG kSlotListDelayMs = 60;

// The journal keeps no PIN bytes: a PIN is named by the one of these it equals. A test that
// types another PIN adds it here; until then its calls show "<N bytes>".
const char *const kPinsTestsUse[] = {"11223344", "87654321", "40971536", "55667788", "13572468",
                                     "99999999", "00000000", "13579135", "2468"};

std::string PinText(const polltest::SimControls &controls, const veldsim_journal_entry &entry,
                    CK_ULONG which) {
  for (const char *pin : kPinsTestsUse) {
    if (controls.PinEquals(entry, which, pin)) return pin;
  }
  // Not one the tests type: only its length is known.
  return "<" + std::to_string(entry.pinLength[which]) + " bytes>";
}

// Gives the bare name for a call without PINs, as in "C_Logout", and otherwise adds up to two PINs
// in order, as in "C_SetPIN(11223344,55667788)".
std::string Describe(const polltest::SimControls &controls, const veldsim_journal_entry &entry) {
  std::string text = entry.function;
  if (entry.pinCount == 0) return text;
  text += '(';
  for (CK_ULONG pin = 0; pin < entry.pinCount && pin < 2; ++pin) {
    if (pin > 0) text += ',';
    text += PinText(controls, entry, pin);
  }
  return text + ')';
}

}  // namespace

void WorkflowTest::SetUp() {
  AppTest::SetUp();
  ASSERT_TRUE(guitest::RunSim({"--root", Root(), "add-reader", kReader}));
}

void WorkflowTest::TearDown() {
  if (m_user) {
    // A step left over means that a workflow ended earlier than the test expected.
    EXPECT_EQ(m_user->StepsLeft(), 0u) << "planned dialogs that never came";
  }
  EXPECT_EQ(m_module->ConcurrencyViolations(), 0u);
  polltest::SimControls().ClearDelays();
  AppTest::TearDown();
}

void WorkflowTest::Launch(const wxString &userPin,
                          const std::function<void(GORMIKSettings &)> &change) {
  ASSERT_TRUE(guitest::RunSim({"--root", Root(), "insert", kReader, "--label", "WORK TOKEN",
                               "--serial", "VT00000077", "--user-pin", userPin.ToStdString(),
                               "--so-pin", kSoPin.ToStdString()}));
  PrepareSettings([&](GORMIKSettings &settings) {
    // Turned off before the test's own change is applied, so a test can turn the question on
    // again.
    ASSERT_TRUE(settings.SetAskToChangeDefaultPin(false));
    if (change) change(settings);
  });
  // Set before the program starts, so its polling is slowed from the first call on.
  polltest::SimControls().SetDelay("C_GetSlotList", kSlotListDelayMs);
  ASSERT_TRUE(StartApp());
  ASSERT_TRUE(RunUntil([&] { return TreeShows({"Reader A [Card Present]"}); }));
  auto user = std::make_unique<ScriptedUser>();
  // The frame owns the runner; this plain pointer is only valid until another runner is set.
  m_user = user.get();
  Frame().SetDialogRunner(std::move(user));
  TakeCalls();
}

void WorkflowTest::Start(const wxString &userPin,
                         const std::function<void(GORMIKSettings &)> &change) {
  Launch(userPin, change);
  // A failed ASSERT in Launch returns from Launch only, so Start has to check for it before going
  // on.
  if (HasFatalFailure()) return;
  SelectSlot(0);
  ASSERT_EQ(StatusText(), "Token is ready.");
  TakeCalls();
}

void WorkflowTest::UseRealDialogs() {
  // Cleared first, because setting the new runner gives up the ScriptedUser this points to, and
  // TearDown would otherwise use it.
  m_user = nullptr;
  Frame().SetDialogRunner(std::make_unique<ModalDialogRunner>());
}

void WorkflowTest::ChangeToken(const std::function<void(simtoken::Token &)> &change) {
  simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
    ASSERT_FALSE(state.readers.empty());
    ASSERT_TRUE(state.readers.front().token.has_value());
    change(*state.readers.front().token);
  });
}

// Returns a default token when there is no reader or the reader is empty, so a label check then
// fails by comparison.
simtoken::Token WorkflowTest::TokenNow() {
  simtoken::Token token;
  simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
    if (!state.readers.empty() && state.readers.front().token) token = *state.readers.front().token;
  });
  return token;
}

void WorkflowTest::Press(const char *buttonName) {
  auto *button = wxDynamicCast(wxWindow::FindWindowByName(buttonName, &Frame()), wxButton);
  ASSERT_NE(button, nullptr) << buttonName;
  // Sends the click event directly to the button, so the handler runs even if the button is
  // disabled. The 30 seconds are longer than the 8 that ScriptedUser waits for someone else to end
  // a dialog, so its message can come first.
  RunInLoop([button] {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
  }, std::chrono::seconds(30));
  // Every way out of a workflow, a silent one as well, ends its pause of the polling.
  EXPECT_FALSE(Frame().IsPollingPaused()) << buttonName << " left polling paused";
}

void WorkflowTest::LogInFirst(const wxString &pin) {
  User().Then(EnterPin(pin));
  Press("ID_BTN_LOGIN");
  ASSERT_EQ(StatusText(), "User has logged in successfully.");
  ASSERT_TRUE(Record().IsLoggedIn());
  TakeCalls();
  // Leaves index 0 of the shown dialogs to the first one of the workflow under test.
  User().ForgetShownDialogs();
}

std::vector<std::string> WorkflowTest::TakeCalls() {
  const polltest::SimControls controls;
  std::unique_ptr<polltest::Journal> journal = controls.TakeJournal();
  std::vector<std::string> calls;
  for (const veldsim_journal_entry &entry : journal->Entries()) {
    // The polling asks for the slot list at moments no test controls, so these calls are left out
    // to keep the sequences comparable.
    if (std::strcmp(entry.function, "C_GetSlotList") != 0) calls.push_back(Describe(controls, entry));
  }
  return calls;
}

SlotTreeItem &WorkflowTest::Record() { return Frame().SlotItems()[0]; }

wxString WorkflowTest::ButtonLabel(const char *buttonName) {
  return wxWindow::FindWindowByName(buttonName, &Frame())->GetLabel();
}

bool WorkflowTest::ButtonEnabled(const char *buttonName) {
  return wxWindow::FindWindowByName(buttonName, &Frame())->IsEnabled();
}

}  // namespace workflowtest
