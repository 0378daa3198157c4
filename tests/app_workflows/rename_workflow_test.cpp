// The Rename Token button.
#include "app/frame/gormik_frame.h"
#include "workflow_fixture.h"

namespace workflowtest {
namespace {

using Calls = std::vector<std::string>;

// Adds nothing to WorkflowTest; it only gives these tests a suite name of their own.
class RenameWorkflowTest : public WorkflowTest {};

// The label as typed, and the bytes the token keeps: one per character.
struct NewLabel {
  const char *name;
  wxString typed;
  std::string stored;
};

void PrintTo(const NewLabel &label, std::ostream *out) { *out << label.name; }

class NewLabelTest : public WorkflowTest, public ::testing::WithParamInterface<NewLabel> {};

TEST_P(NewLabelTest, ReachesTheTokenAndTheDetails) {
  Start();
  LogInFirst();
  User().Then(EnterLabel(GetParam().typed));
  Press("ID_BTN_RENAME_TOKEN");

  EXPECT_EQ(StatusText(), "Token has been renamed successfully.");
  EXPECT_EQ(User().ShownDialogs()[0].name, "GORMIK_RENAME_TOKEN_DLG");
  EXPECT_EQ(TakeCalls(),
            (Calls{"C_TRV_PINVerificationStatus", "C_TRV_SetTokenLabel", "C_GetTokenInfo"}));
  EXPECT_EQ(TokenNow().label, GetParam().stored);
  const auto rows = DetailsRows();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[3], std::make_pair(wxString("Token Name"), GetParam().typed));
  EXPECT_TRUE(TreeShows({"Reader A [Card Present]"}));
  EXPECT_TRUE(Record().IsLoggedIn());
}

INSTANTIATE_TEST_SUITE_P(
    Labels, NewLabelTest,
    ::testing::Values(NewLabel{"Ascii", "NEW NAME", "NEW NAME"},
                      NewLabel{"Latin1", wxString::FromUTF8("T\xC3\xB6k\xC3\xA9n"), "T\xF6k\xE9n"},
                      NewLabel{"FullLengthAbove0x7F", wxString(wxUniChar(0xFF), 32), std::string(32, '\xFF')}),
    [](const ::testing::TestParamInfo<NewLabel> &info) { return std::string(info.param.name); });

// A card inserted with a label typed on velda-sim's command line shows it as typed.
TEST_F(RenameWorkflowTest, ALabelGivenToVeldaSimShowsAsTyped) {
  Start();
  ASSERT_TRUE(guitest::RunSim({"--root", Root(), "remove", "Reader A"}));
  ASSERT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  ASSERT_TRUE(guitest::RunSim({"--root", Root(), "insert", "Reader A", "--label", "T\xC3\xB6k\xC3\xA9n",
                               "--serial", "VT00000078"}));
  ASSERT_TRUE(RunUntil([&] { return TreeShows({"Reader A [Card Present]"}); }));
  SelectSlot(0);
  const auto rows = DetailsRows();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[3], std::make_pair(wxString("Token Name"), wxString::FromUTF8("T\xC3\xB6k\xC3\xA9n")));
}

TEST_F(RenameWorkflowTest, LostVerificationLogsTheRecordOut) {
  Start();
  LogInFirst();
  // Logs the token out from outside, so only the workflow's verification call can notice that the
  // record's login is stale.
  ASSERT_TRUE(guitest::RunSim({"--root", Root(), "logout", "Reader A"}));
  User().Then(EnterLabel("NEW NAME"));
  Press("ID_BTN_RENAME_TOKEN");

  EXPECT_EQ(StatusText(), "Failed to rename token. Token has been automatically logged out.");
  // C_TRV_SetTokenLabel is absent: the lost login is found before anything is written, so the
  // label given at the start remains.
  EXPECT_EQ(TakeCalls(), (Calls{"C_TRV_PINVerificationStatus", "C_Logout", "C_CloseSession"}));
  EXPECT_EQ(TokenNow().label, "WORK TOKEN");
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_TRUE(Record().ScrambledPin().empty());
  EXPECT_EQ(Record().hSession, 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
}

// The token already carries the new label: a failed reading back does not make it a failure.
TEST_F(RenameWorkflowTest, AFailedReadingBackStillTellsTheRename) {
  Start();
  LogInFirst();
  // Set after the login, so the fault meets the reading back that follows the label change.
  m_module->InjectFault("C_GetTokenInfo", 1, CKR_DEVICE_ERROR);
  User().Then(EnterLabel("NEW NAME"));
  Press("ID_BTN_RENAME_TOKEN");

  EXPECT_EQ(StatusText(), "Token has been renamed successfully. Failed to retrieve token info. A problem "
                          "has occurred with the token or its slot.");
  EXPECT_EQ(TakeCalls(),
            (Calls{"C_TRV_PINVerificationStatus", "C_TRV_SetTokenLabel", "C_GetTokenInfo"}));
  // TokenNow reads the simulator's state directly and not through the module, so the injected
  // fault cannot hide the label.
  EXPECT_EQ(TokenNow().label, "NEW NAME");
  EXPECT_TRUE(Record().IsLoggedIn());
}

TEST_F(RenameWorkflowTest, CancelChangesNothing) {
  Start();
  LogInFirst();
  User().Then(PressCancel());
  Press("ID_BTN_RENAME_TOKEN");
  EXPECT_EQ(StatusText(), "Token has not been renamed because the operation was cancelled.");
  // The dialog comes before the first module call, so cancelling it leaves the token untouched and
  // the login intact.
  EXPECT_TRUE(TakeCalls().empty());
  EXPECT_TRUE(Record().IsLoggedIn());
}

}  // namespace
}  // namespace workflowtest
