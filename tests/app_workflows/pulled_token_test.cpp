// A token pulled while a workflow's dialog waits for the user: the polling ends the dialog,
// and the workflow stops without a text or a module call of its own.
#include <set>

#include "app/frame/gormik_frame.h"
#include "settings/gormik_settings.h"
#include "workflow_fixture.h"

namespace workflowtest {
namespace {

const wxString kWrongPin = "99999999";
const wxString kNewPin = "55667788";

struct PulledCase {
  const char *name;
  bool logInFirst;
  bool askForDefaultChange;          // the token has the factory PIN and the settings ask
  const char *button;
  std::vector<ScriptedUser::Step> before;   // the user's answers up to the pulled dialog
  const char *pulledIn;                     // the window name of the dialog open then
};

void PrintTo(const PulledCase &c, std::ostream *os) { *os << c.name; }

std::vector<PulledCase> Cases() {
  return {
      {"ChangeUserPin", true, false, "ID_BTN_CHANGE_USER_PIN", {}, "GORMIK_CHANGE_PIN_DLG"},
      // The PIN changes show their retry dialogs with polling running.
      {"ChangeUserPinRetry", true, false, "ID_BTN_CHANGE_USER_PIN",
       {EnterPinChange(kWrongPin, kNewPin, kNewPin)}, "GORMIK_CHANGE_PIN_DLG"},
      {"ChangeSoPin", false, false, "ID_BTN_CHANGE_SO_PIN", {}, "GORMIK_CHANGE_PIN_DLG"},
      {"ChangeSoPinRetry", false, false, "ID_BTN_CHANGE_SO_PIN",
       {EnterPinChange(kWrongPin, kNewPin, kNewPin)}, "GORMIK_CHANGE_PIN_DLG"},
      {"UnlockUserPin", false, false, "ID_BTN_UNLOCK_USER_PIN", {}, "GORMIK_UNLOCK_PIN_DLG"},
      {"UnlockUserPinRetry", false, false, "ID_BTN_UNLOCK_USER_PIN",
       {EnterUnlock(kNewPin, kNewPin, kWrongPin)}, "GORMIK_UNLOCK_PIN_DLG"},
      {"RenameToken", true, false, "ID_BTN_RENAME_TOKEN", {}, "GORMIK_RENAME_TOKEN_DLG"},
      {"DefaultPinChange", false, true, "ID_BTN_LOGIN", {EnterPin(kFactoryPin)},
       "GORMIK_CHANGE_PIN_DLG"},
      {"ReinitializeSoPin", false, false, "ID_BTN_INITIALIZE_TOKEN", {}, "GORMIK_SO_VERIFICATION_DLG_NAME"},
      {"ReinitializeToken", false, false, "ID_BTN_INITIALIZE_TOKEN", {EnterPin(kSoPin)},
       "GORMIK_REINITIALIZE_TOKEN_DLG"},
  };
}

class PulledTokenTest : public WorkflowTest, public ::testing::WithParamInterface<PulledCase> {};

TEST_P(PulledTokenTest, EndsTheWorkflowSilently) {
  const PulledCase &c = GetParam();
  if (c.askForDefaultChange) {
    Start(kFactoryPin, [](GORMIKSettings &settings) {
      ASSERT_TRUE(settings.SetAskToChangeDefaultPin(true));
      ASSERT_TRUE(settings.SetDefaultUserPinValue(kFactoryPin));
    });
  } else {
    Start();
  }
  if (c.logInFirst) LogInFirst();
  for (const ScriptedUser::Step &step : c.before) User().Then(step);
  User().Then(DoAndWait([&] {
    TakeCalls();   // what the workflow did before the pull
    ASSERT_TRUE(guitest::RunSim({"--root", Root(), "remove", "Reader A"}));
  }));
  Press(c.button);

  ASSERT_EQ(User().ShownDialogs().size(), c.before.size() + 1);
  EXPECT_EQ(User().ShownDialogs().back().name, c.pulledIn);
  EXPECT_TRUE(TreeShows({"Reader A [No Card Present]"}));
  EXPECT_EQ(StatusText(), "Slot list has been updated.");
  // Only the rebuild reads the module after the pull.
  const std::set<std::string> rebuild = {"C_GetSlotInfo", "C_GetTokenInfo"};
  for (const std::string &call : TakeCalls()) {
    EXPECT_TRUE(rebuild.count(call) == 1) << call;
  }
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_FALSE(ButtonEnabled("ID_BTN_LOGIN"));
}

INSTANTIATE_TEST_SUITE_P(Workflows, PulledTokenTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PulledCase> &info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace workflowtest
