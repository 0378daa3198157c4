// The slot tree follows the readers and tokens, and a change ends the stale dialogs.
#include <fstream>
#include <iterator>
#include <string>

#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include "app/frame/gormik_frame.h"
#include "gui_test_support.h"

namespace guitest {
namespace {

constexpr std::chrono::milliseconds kPollLatency = 2500ms;   // a poll a second, plus slack

class SlotTreeTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
    ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader B"}));
    PrepareSettings();
    ASSERT_TRUE(StartApp());
    ASSERT_TRUE(RunUntil([&] { return TreeShows(kEmpty); }, kPollLatency));
  }

  bool TreeBecomes(const std::vector<wxString> &rows) {
    return RunUntil([&] { return TreeShows(rows); }, kPollLatency);
  }

  int ImageOfRow(int index) {
    auto *tree = wxDynamicCast(wxWindow::FindWindowByName("ID_TRE_SLOT_LIST", &Frame()),
                               wxTreeCtrl);
    return tree->GetItemImage(Frame().SlotItems()[index].itemId);
  }

  const std::vector<wxString> kEmpty{"Reader A [No Card Present]", "Reader B [No Card Present]"};
  const std::vector<wxString> kTokenInA{"Reader A [Card Present]", "Reader B [No Card Present]"};
  const std::vector<wxString> kTokenInB{"Reader A [No Card Present]", "Reader B [Card Present]"};
};

TEST_F(SlotTreeTest, InsertMoveAndRemoveShowWithinAPoll) {
  EXPECT_EQ(StatusText(), "Slot list has been updated.");
  EXPECT_EQ(ImageOfRow(0), 0);

  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A", "--label", "T1"}));
  ASSERT_TRUE(TreeBecomes(kTokenInA));
  EXPECT_EQ(ImageOfRow(0), 1);
  EXPECT_TRUE(Frame().SlotItems()[0].bIsTokenPresent);

  // Moved by hand: out of one reader, then into the other.
  ASSERT_TRUE(RunSim({"--root", Root(), "remove", "Reader A"}));
  ASSERT_TRUE(TreeBecomes(kEmpty));
  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader B", "--serial", "VT00000001"}));
  ASSERT_TRUE(TreeBecomes(kTokenInB));
  EXPECT_EQ(wxString(reinterpret_cast<const char *>(Frame().SlotItems()[1].tokenInfo.label), 2),
            "T1");

  ASSERT_TRUE(RunSim({"--root", Root(), "remove", "Reader B"}));
  ASSERT_TRUE(TreeBecomes(kEmpty));
  EXPECT_FALSE(Frame().SlotItems()[2].itemId.IsOk());   // records past the slots stay free
  EXPECT_EQ(m_module->ConcurrencyViolations(), 0u);
}

TEST_F(SlotTreeTest, ReadersComingAndGoing) {
  ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader C"}));
  ASSERT_TRUE(TreeBecomes({"Reader A [No Card Present]", "Reader B [No Card Present]",
                           "Reader C [No Card Present]"}));
  for (const char *reader : {"Reader A", "Reader B", "Reader C"}) {
    ASSERT_TRUE(RunSim({"--root", Root(), "remove-reader", reader}));
  }
  ASSERT_TRUE(TreeBecomes({}));
  EXPECT_EQ(StatusText(),
            "No smart card reader has been detected. Please plug in the device properly.");
  EXPECT_EQ(Frame().GetSlotCount(), 0);
  EXPECT_EQ(Frame().GetTokenCount(), 0);
}

// The state file unreadable for a while: the failed count is shown and the list kept; once
// the file is good again the next poll rebuilds the list, although the counts are the same.
TEST_F(SlotTreeTest, AnUnreadableStateFileIsShownAndTheListRebuiltWhenItIsGoodAgain) {
  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A", "--label", "T1"}));
  ASSERT_TRUE(TreeBecomes(kTokenInA));
  const std::string stateFile = Root() + "/devices/state.json";
  std::string good;
  {
    std::ifstream in(stateFile);
    good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  { std::ofstream(stateFile, std::ios::trunc) << "{ not json"; }
  ASSERT_TRUE(RunUntil([&] { return StatusText().StartsWith("Failed to get total number of slots."); },
                       kPollLatency))
      << StatusText();
  EXPECT_TRUE(TreeShows(kTokenInA)) << "a failed count keeps the list";
  EXPECT_EQ(Frame().GetSlotCount(), 2);
  EXPECT_EQ(Frame().GetTokenCount(), 1);

  { std::ofstream(stateFile, std::ios::trunc) << good; }
  ASSERT_TRUE(RunUntil([&] { return StatusText() == "Slot list has been updated."; }, kPollLatency))
      << StatusText();
  EXPECT_TRUE(TreeShows(kTokenInA));
  // Rebuilt once: a later quiet poll does not rebuild again.
  Frame().SetStatus("quiet");
  Pump(1500ms);
  EXPECT_EQ(StatusText(), "quiet");
}

TEST_F(SlotTreeTest, UnsupportedTokenShowsCardPresent) {
  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A", "--unsupported"}));
  ASSERT_TRUE(TreeBecomes(kTokenInA));
  const SlotTreeItem &record = Frame().SlotItems()[0];
  EXPECT_EQ(record.state, SLOT_STATE_CARD_PRESENT);
  EXPECT_EQ(record.tokenRv, static_cast<CK_RV>(CKR_TOKEN_NOT_RECOGNIZED));
  EXPECT_EQ(ImageOfRow(0), 1);
}

TEST_F(SlotTreeTest, PausedPollingShowsNothingUntilResumed) {
  Frame().PausePoll();
  Frame().PausePoll();   // idempotent: one resume undoes both
  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A"}));
  Pump(kPollLatency);
  EXPECT_TRUE(TreeShows(kEmpty));
  Frame().ResumePoll();
  EXPECT_TRUE(TreeBecomes(kTokenInA));
}

// A dialog with the fixed id and name that the token dialogs carry; ids this high are
// set after creation.
std::unique_ptr<wxDialog> NamedDialog(wxWindow *parent, long id, const char *name) {
  auto dialog = std::make_unique<wxDialog>(parent, wxID_ANY, name, wxDefaultPosition,
                                           wxDefaultSize, wxDEFAULT_DIALOG_STYLE, name);
  dialog->SetId(static_cast<wxWindowID>(id));
  return dialog;
}

TEST_F(SlotTreeTest, ChangeEndsStaleDialogsInnermostFirst) {
  struct Case {
    const char *nestedName;   // over the login dialog
    long nestedId;
  };
  // A message box of the system, and a plain dialog that is in no list.
  for (const Case &nested : {Case{"GORMIK_MESSAGE_BOX_DLG", 0xFFFF1111L}, Case{"nested", wxID_ANY}}) {
    SCOPED_TRACE(nested.nestedName);
    std::vector<std::pair<std::string, int>> ended;
    const bool tokenIn = TreeShows(kTokenInA);
    RunInLoop([&] {
      auto login = NamedDialog(&Frame(), 0x1111, "GORMIK_LOGIN_DLG");
      wxTimer openInner;   // fires inside the login dialog's modal loop
      openInner.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        // As the system's message box does, the window under the dialogs is disabled.
        Frame().Disable();
        auto inner = NamedDialog(login.get(), nested.nestedId, nested.nestedName);
        EXPECT_TRUE(RunSim({"--root", Root(), tokenIn ? "remove" : "insert", "Reader A"}));
        ended.emplace_back(nested.nestedName, inner->ShowModal());
      });
      openInner.StartOnce(1);
      ended.emplace_back("GORMIK_LOGIN_DLG", login->ShowModal());
    });
    const std::vector<std::pair<std::string, int>> expected{{nested.nestedName, wxID_IGNORE},
                                                            {"GORMIK_LOGIN_DLG", wxID_IGNORE}};
    EXPECT_EQ(ended, expected);
    EXPECT_TRUE(TreeShows(tokenIn ? kEmpty : kTokenInA));
    EXPECT_TRUE(Frame().IsEnabled());
  }
}

TEST_F(SlotTreeTest, ModelessManagerIsClosed) {
  auto manager = NamedDialog(&Frame(), 0x6666, "GORMIK_CERTIFICATE_MANAGER_DLG");
  manager->Show();
  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A"}));
  ASSERT_TRUE(TreeBecomes(kTokenInA));
  EXPECT_FALSE(manager->IsShown());
}

TEST_F(SlotTreeTest, UnlistedModalDialogStaysOpenOverDisabledWindow) {
  bool stillModal = false;
  bool frameEnabled = true;
  RunInLoop([&] {
    wxDialog settings(&Frame(), wxID_ANY, "Settings");
    wxTimer timer;
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
      if (ticks++ == 0) {
        // As the toolkit does elsewhere, the window under a modal dialog is disabled.
        Frame().Disable();
        EXPECT_TRUE(RunSim({"--root", Root(), "insert", "Reader A"}));
      }
      if (TreeShows(kTokenInA)) {
        stillModal = settings.IsModal();
        frameEnabled = Frame().IsEnabled();
        settings.EndModal(wxID_OK);
      } else if (ticks > 50) {
        settings.EndModal(wxID_CANCEL);
      }
    });
    timer.Start(100);
    EXPECT_EQ(settings.ShowModal(), wxID_OK);
  });
  EXPECT_TRUE(stillModal);
  EXPECT_FALSE(frameEnabled);
  EXPECT_TRUE(Frame().IsEnabled());   // once the dialog over it has closed
}

TEST_F(SlotTreeTest, RebuildEnablesTheWindowWhenNoDialogIsOpen) {
  Frame().Disable();
  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A"}));
  ASSERT_TRUE(TreeBecomes(kTokenInA));
  EXPECT_TRUE(Frame().IsEnabled());
}

}  // namespace
}  // namespace guitest
