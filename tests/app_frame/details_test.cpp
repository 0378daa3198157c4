// Selecting a slot fills the Details list from a fresh read and sets the token buttons.
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/treebase.h>

#include "app/frame/gormik_frame.h"
#include "gui_test_support.h"

namespace guitest {
namespace {

// Starts the program with two simulated readers and compares the Details rows, the status text and
// the buttons after a slot is selected. Slot 0 is Reader A and slot 1 is Reader B, so a test picks
// its situation through what it inserts into the first.
class DetailsTest : public AppTest {
 protected:
  // Reader A gets the token of `insertArguments` (none when empty); Reader B stays empty.
  void StartWith(std::vector<std::string> insertArguments) {
    ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
    ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader B"}));
    if (!insertArguments.empty()) {
      // Puts the command in front of the token options: {"--blank"} becomes --root, the folder,
      // insert, "Reader A", --blank.
      insertArguments.insert(insertArguments.begin(), {"--root", Root(), "insert", "Reader A"});
      ASSERT_TRUE(RunSim(insertArguments));
    }
    PrepareSettings();
    ASSERT_TRUE(StartApp());
    ASSERT_TRUE(RunUntil([&] { return TreeRows().size() == 2; }));
  }

  wxButton *Button(const char *name) {
    return wxDynamicCast(wxWindow::FindWindowByName(name, &Frame()), wxButton);
  }

  // Enabled state of Initialize, Login, Change User PIN, Rename, Unlock, Change SO PIN.
  std::vector<bool> ButtonsEnabled() {
    std::vector<bool> enabled;
    for (const char *name : {"ID_BTN_INITIALIZE_TOKEN", "ID_BTN_LOGIN", "ID_BTN_CHANGE_USER_PIN",
                             "ID_BTN_RENAME_TOKEN", "ID_BTN_UNLOCK_USER_PIN",
                             "ID_BTN_CHANGE_SO_PIN"}) {
      enabled.push_back(Button(name)->IsEnabled());
    }
    return enabled;
  }

  bool MenuEnabled(long id) { return Frame().GetMenuBar()->FindItem(id)->IsEnabled(); }

  // Of the 15 rows, 0 to 2 describe the slot and 3 to 14 the token. When the token cannot be
  // described, those twelve rows all carry the same text. The size is asserted first because the
  // rows are then read by index.
  void ExpectTokenRows(const wxString &value) {
    const auto rows = DetailsRows();
    ASSERT_EQ(rows.size(), 15u);
    for (size_t row = 3; row < rows.size(); ++row) EXPECT_EQ(rows[row].second, value) << row;
  }
};

TEST_F(DetailsTest, EmptyReaderShowsSlotRowsOnly) {
  StartWith({});
  SelectSlot(1);
  const auto rows = DetailsRows();
  // Without a token the twelve token rows are left out altogether and not shown blank.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], std::make_pair(wxString("Slot Description"), wxString("Reader B")));
  EXPECT_EQ(rows[1].first, "Slot Manufacturer");
  EXPECT_EQ(rows[2].first, "Slot Flags");
  EXPECT_EQ(StatusText(), "There is no token present in the slot.");
  EXPECT_EQ(ButtonsEnabled(), std::vector<bool>(6, false));
  // Saving stays possible, since the slot rows are content enough.
  EXPECT_TRUE(MenuEnabled(GORMIKFrame::ID_MNU_SAVE_DETAILS));
  EXPECT_EQ(Frame().GetSelectedSlotIndex(), 1);
  // Mid-rebuild the records are free while the rows still stand: clearing the tree's
  // selection then reports no item, which must find no record.
  Frame().ResetSlotItems();
  EXPECT_EQ(Frame().FindSlotIndex(wxTreeItemId()), -1);
}

TEST_F(DetailsTest, ReadyTokenShowsItsValuesAndLoginButtons) {
  StartWith({"--label", "VELDA DEMO", "--serial", "VT00000042"});
  SelectSlot(0);
  const auto rows = DetailsRows();
  ASSERT_EQ(rows.size(), 15u);
  EXPECT_EQ(rows[0].second, "Reader A");
  EXPECT_EQ(rows[3], std::make_pair(wxString("Token Name"), wxString("VELDA DEMO")));
  EXPECT_EQ(rows[6], std::make_pair(wxString("Token Serial Number"), wxString("VT00000042")));
  EXPECT_EQ(rows[14].first, "Token Hardware Version");
  EXPECT_EQ(StatusText(), "Token is ready.");
  EXPECT_EQ(Frame().GetListItemText(3, 1), "VELDA DEMO");

  // Not logged in: Login and Unlock (and the two hidden buttons).
  EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, true, false, false, true, true}));
  EXPECT_EQ(Button("ID_BTN_LOGIN")->GetLabel(), "Login");
  EXPECT_EQ(Button("ID_BTN_INITIALIZE_TOKEN")->GetLabel(), "Re-initialize Token");
  EXPECT_FALSE(MenuEnabled(GORMIKFrame::ID_MNU_CERTIFICATE_MANAGER));

  SlotTreeItem &record = Frame().SlotItems()[0];
  // Changes the record directly, without the login dialog. The buttons do not follow by themselves
  // here, so UpdateButtons is called with the changed record.
  record.LogIn("40971536");
  Frame().UpdateButtons(true, record);
  // Logging in turns on Change User PIN and Rename and turns off Unlock. The Login button stays
  // enabled and becomes Logout.
  EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, true, true, true, false, true}));
  EXPECT_EQ(Button("ID_BTN_LOGIN")->GetLabel(), "Logout");
  for (long id : {GORMIKFrame::ID_MNU_CERTIFICATE_MANAGER, GORMIKFrame::ID_MNU_DATA_OBJECT_MANAGER,
                  GORMIKFrame::ID_MNU_SECRET_KEY_MANAGER}) {
    EXPECT_TRUE(MenuEnabled(id));
  }
}

TEST_F(DetailsTest, BlankTokenIsNotInitialised) {
  StartWith({"--blank"});
  SelectSlot(0);
  ExpectTokenRows("<Token has not been initialized.>");
  EXPECT_EQ(StatusText(), "Token has not been initialized.");
  // Initializing is the one action offered for a blank token; there is no PIN yet to log in with
  // or to change.
  EXPECT_EQ(ButtonsEnabled(), (std::vector<bool>{true, false, false, false, false, false}));
  EXPECT_EQ(Button("ID_BTN_INITIALIZE_TOKEN")->GetLabel(), "    Initialize Token    ");
}

TEST_F(DetailsTest, UnsupportedTokenKeepsButtonsOff) {
  StartWith({"--unsupported"});
  SelectSlot(0);
  ExpectTokenRows("<Token is not supported.>");
  EXPECT_EQ(StatusText(), "Token is not supported.");
  // The flag is kept in the slot's record, and all six buttons stay off, Initialize included.
  EXPECT_FALSE(Frame().SlotItems()[0].bIsTokenSupported);
  EXPECT_EQ(ButtonsEnabled(), std::vector<bool>(6, false));
}

TEST_F(DetailsTest, TokenRemovedSinceTheLastPollShowsTheError) {
  StartWith({"--label", "GONE"});
  Frame().PausePoll();   // no rebuild between the removal and the click
  // The tree still shows the token at this point, because polling was paused first. The click
  // therefore meets an outdated row, and its fresh read fails.
  ASSERT_TRUE(RunSim({"--root", Root(), "remove", "Reader A"}));
  SelectSlot(0);
  // The error of that fresh read takes the place of the values in all twelve token rows, while the
  // slot rows remain.
  ExpectTokenRows("<Error 0x000000E0>");
  EXPECT_TRUE(StatusText().StartsWith("Failed to retrieve token info. ")) << StatusText();
  EXPECT_EQ(Frame().SlotItems()[0].tokenRv, static_cast<CK_RV>(CKR_OK));   // only a rebuild stores it
  // The handler resumed polling: the next poll rebuilds and empties the list.
  EXPECT_TRUE(RunUntil([&] { return DetailsRows().empty() && TreeRows()[0] == "Reader A [No Card Present]"; }));
}

TEST_F(DetailsTest, StoredSlotErrorDisablesEveryButton) {
  ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
  ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A"}));
  PrepareSettings();
  // Set before the program starts so that the first reading of the slots already meets the error.
  m_module->InjectFault("C_GetSlotInfo", 1, CKR_DEVICE_ERROR);
  ASSERT_TRUE(StartApp());
  // The row starts with a blank because the failed call delivered no slot description to put in
  // front of the error.
  ASSERT_TRUE(RunUntil([&] { return TreeShows({wxString(" [C_GetSlotInfo Error 0x00000030]")}); }))
      << (TreeRows().empty() ? wxString("no rows") : TreeRows()[0]);
  EXPECT_EQ(Frame().SlotItems()[0].slotRv, static_cast<CK_RV>(CKR_DEVICE_ERROR));
  SelectSlot(0);
  // Reader A does hold a token, but the error stored for the slot outweighs it and no action is
  // offered.
  EXPECT_EQ(ButtonsEnabled(), std::vector<bool>(6, false));
}

}  // namespace
}  // namespace guitest
