// The data object manager opened from the main window for a logged-in token, against the
// simulated module: its list for the objects on the token, Delete and Delete All with their
// confirmations, and the failures in the middle of them.
#include <chrono>
#include <thread>

#include <simtoken/objects.h>
#include <wx/listctrl.h>
#include <wx/statusbr.h>

#include "app/dialogs/message_box_dlg.h"
#include "app/frame/gormik_frame.h"
#include "token/messages.h"
#include "manager_fixture.h"
#include "tests/app_polling/sim_module_test.h"

namespace managertest {
namespace {

using Token = simtoken::Token;

// A box's text without the line breaks of its wrapping.
class DataObjectManager : public ManagerTest {
 public:
  using ManagerTest::ChangeToken;
  using ManagerTest::Sim;

  // add-data with a label (and the private flag).
  void AddData(const std::string &label, bool isPrivate = false, const std::string &application = "app") {
    // Rows in the expected lists begin with "app" because of the default application, and the
    // value is the same for every object.
    std::vector<std::string> arguments{"--label", label, "--application", application, "--value", "v"};
    if (isPrivate) arguments.push_back("--private");
    Sim("add-data", arguments);
  }
  // Reads the objects themselves instead of the dialog's rows, so a test can tell a real deletion
  // from a mere change of the list. An object without a label still gives an entry, an empty one,
  // and the count stays right.
  std::vector<std::string> Labels() {
    std::vector<std::string> labels;
    for (const auto &object : Objects(CKO_DATA)) {
      const auto label = object.attributes.find(CKA_LABEL);
      labels.emplace_back(label == object.attributes.end() ? "" : std::string(label->second.begin(), label->second.end()));
    }
    return labels;
  }
  // The rows as the user reads them: the four columns joined with "|".
  static std::vector<std::string> Rows(const DataObjectManagerDlg &manager) {
    std::vector<std::string> rows;
    const wxListCtrl &list = manager.List();
    for (long row = 0; row < list.GetItemCount(); ++row) {
      std::string text;
      for (int column = 0; column < 4; ++column) {
        // The separator goes before every column but the first. The columns are application,
        // label, object ID and visibility, as in "app|First|<NONE>|Public".
        text += (column ? "|" : "") + list.GetItemText(row, column).utf8_string();
      }
      rows.push_back(text);
    }
    return rows;
  }
  static void SelectRow(DataObjectManagerDlg &manager, long row) {
    // The third argument is the mask: only the selected state changes, and other state bits such
    // as the focus stay as they are.
    manager.List().SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  }
};

// The prepare step runs after login and before the manager opens, so the objects it makes are
// there when the list is first filled.
struct ListCase {
  const char *name;
  std::function<void(DataObjectManager &)> prepare;
  std::vector<std::string> rows;
  const char *info;
  bool deleteAll;   // Delete All enabled
};

void PrintTo(const ListCase &c, std::ostream *os) { *os << c.name; }

class DataObjectList : public DataObjectManager, public ::testing::WithParamInterface<ListCase> {};

std::vector<ListCase> ListCases() {
  return {
      {"NoObjects", [](DataObjectManager &) {}, {}, "There is no data object found in the token.", false},
      {"OneObject", [](DataObjectManager &t) { t.AddData("First"); }, {"app|First|<NONE>|Public"},
       "There is only 1 data object found in the token.", true},
      {"PrivateAndPublicWithMissingTexts",
       [](DataObjectManager &t) {
         t.AddData("Mine", true, "Wallet");
         t.AddData("Shared");
         t.ChangeToken([](Token &token) {
           for (auto &object : token.objects) {
             // Objects of other classes on the token must stay untouched, so everything but data
             // objects is skipped.
             if (simtoken::UlongAttribute(object, CKA_CLASS) != CKO_DATA) continue;
             if (object.attributes[CKA_LABEL] == simtoken::Bytes{'S', 'h', 'a', 'r', 'e', 'd'}) {
               // The attributes remain present but hold no bytes; the list shows such texts as
               // <NONE>, just as it does for an object ID that was never set.
               object.attributes[CKA_APPLICATION] = {};
               object.attributes[CKA_LABEL] = {};
             } else {
               // The object ID appears in its column as plain characters, not as hex: 0x41 shows
               // up as "A". The expected text splits its literal before that letter because
               // "\x01A" would be read as a single hex escape.
               object.attributes[CKA_OBJECT_ID] = {0x06, 0x01, 0x41};
             }
           }
         });
       },
       {"Wallet|Mine|\x06\x01" "A|Private", "<NONE>|<NONE>|<NONE>|Public"},
       "There are 2 data objects found in the token.", true},
      {"LabelOfTheWholeBuffer",
       [](DataObjectManager &t) { t.AddData(std::string(128, 'L')); },
       {"app|" + std::string(128, 'L') + "|<NONE>|Public"}, "There is only 1 data object found in the token.", true},
      {"LargeValueIsNotRead",
       [](DataObjectManager &t) {
         // A value of 6000 bytes does not keep the object out of the list or change its row, as no
         // column shows the value.
         t.AddData("Big");
         t.ChangeToken([](Token &token) {
           for (auto &object : token.objects) {
             if (simtoken::UlongAttribute(object, CKA_CLASS) == CKO_DATA) object.attributes[CKA_VALUE] = simtoken::Bytes(6000, 0x5A);
           }
         });
       },
       {"app|Big|<NONE>|Public"}, "There is only 1 data object found in the token.", true},
      {"TwelveObjectsListTen",
       [](DataObjectManager &t) {
         // Starting at 10 makes the labels D10 to D21, all of the same length.
         for (int i = 0; i < 12; ++i) t.AddData("D" + std::to_string(10 + i));
       },
       [] {
         std::vector<std::string> rows;
         // Only the first ten, D10 to D19, get a row, and the info text counts the listed objects,
         // not the twelve on the token.
         for (int i = 0; i < 10; ++i) rows.push_back("app|D" + std::to_string(10 + i) + "|<NONE>|Public");
         return rows;
       }(),
       "There are 10 data objects found in the token.", true},
  };
}

TEST_P(DataObjectList, ShowsTheTokensDataObjects) {
  const ListCase &c = GetParam();
  StartLoggedIn();
  // A fatal assertion inside a helper only leaves that helper, so the test has to ask for it and
  // stop itself.
  ASSERT_FALSE(HasFatalFailure());
  c.prepare(*this);
  ASSERT_FALSE(HasFatalFailure());
  // The function passed in runs while the manager is open, and the call returns once the manager
  // has closed. That is why the disabled main window is checked inside and its recovery after the
  // call.
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    EXPECT_EQ(Rows(manager), c.rows);
    EXPECT_EQ(manager.InfoText(), c.info);
    EXPECT_EQ(manager.GetId(), 0x7777);
    EXPECT_EQ(manager.GetName(), "GORMIK_DATA_OBJECT_MANAGER_DLG");
    EXPECT_EQ(manager.GetTitle(), "TAVLEN - Data Object Manager");
    EXPECT_EQ(Frame().StatusBar()->GetStatusText(1), "Data Object Manager is currently active . . .");
    EXPECT_EQ(manager.List().GetSelectedItemCount(), 0);
    EXPECT_EQ(Enabled(manager, "ID_BTN_DELETE_ALL"), c.deleteAll);
    EXPECT_FALSE(Enabled(manager, "ID_BTN_DELETE")) << "no row is selected";
    if (c.rows.empty()) {
      EXPECT_EQ(manager.List().GetColumnWidth(0), 133);
    }
    EXPECT_FALSE(Frame().IsEnabled());
  });
  EXPECT_EQ(StatusText(), "Data Object Manager has been closed.");
  EXPECT_TRUE(Frame().IsEnabled());
  // Closing the manager by itself does not end the login.
  EXPECT_TRUE(Record().IsLoggedIn());
}

// The case name becomes part of the test name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Tokens, DataObjectList, ::testing::ValuesIn(ListCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(DataObjectManager, ALabelOverTheBufferFailsTheList) {
  StartLoggedIn();
  // One byte more than the 128 that LabelOfTheWholeBuffer still lists. A single label of this
  // length fails the whole load: no rows appear, and the list and Delete All are disabled.
  AddData(std::string(129, 'L'));
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    EXPECT_TRUE(Rows(manager).empty());
    EXPECT_EQ(manager.InfoText(), GetCryptokiErrorMessage(CKR_BUFFER_TOO_SMALL, "Failed to load data objects."));
    EXPECT_FALSE(manager.List().IsEnabled());
    EXPECT_FALSE(Enabled(manager, "ID_BTN_DELETE_ALL"));
  });
}

TEST_F(DataObjectManager, DeleteRemovesTheSelectedObjectAfterYes) {
  StartLoggedIn();
  for (const char *label : {"One", "Two", "Three"}) AddData(label);
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    SelectRow(manager, 1);
    EXPECT_TRUE(Enabled(manager, "ID_BTN_DELETE"));
    // The answer has to be planned before the click, because the question opens and closes within
    // the button's handler.
    m_answers.Plan(false);
    Click(manager, "ID_BTN_DELETE");
    EXPECT_EQ(manager.InfoText(), "The data object has not been deleted because the operation was cancelled. ");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"One", "Two", "Three"}));

    // Selecting again keeps the second attempt independent of what the cancelled one left
    // selected.
    SelectRow(manager, 1);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE");
    EXPECT_EQ(manager.InfoText(), "The data object has been deleted successfully.");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"One", "Three"}));
    // The rows are compared as well as the token's labels, since the deletion must reach both the
    // token and the list.
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"app|One|<NONE>|Public", "app|Three|<NONE>|Public"}));
    EXPECT_FALSE(Enabled(manager, "ID_BTN_DELETE")) << "the selection went with the refill";
    EXPECT_TRUE(Enabled(manager, "ID_BTN_DELETE_ALL"));
  });
  // One box for each click, the declined and the accepted one; the text of the second is checked
  // below.
  ASSERT_EQ(m_answers.Messages().size(), 2u);
  EXPECT_EQ(OneLine(m_answers.Messages()[1]),
            "Such action can make the application that created this data object to stop working. "
            "Do you still want to continue?|");
}

TEST_F(DataObjectManager, DeleteFailuresKeepOrRefillTheList) {
  StartLoggedIn();
  for (const char *label : {"One", "Two"}) AddData(label);
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    // The module refuses: the object, the list and the selection stay.
    polltest::SimControls().InjectFault("C_DestroyObject", 1, CKR_DEVICE_ERROR);
    // The fault is already set and hits the first destroy call, so this deletion fails after the
    // user has agreed to it.
    SelectRow(manager, 0);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE");
    EXPECT_EQ(manager.InfoText(), GetCryptokiErrorMessage(CKR_DEVICE_ERROR, "Failed to delete the data object."));
    EXPECT_EQ(Labels(), (std::vector<std::string>{"One", "Two"}));
    EXPECT_EQ(Rows(manager).size(), 2u);
    // The selection matters for the next step too: the second click deletes "One" without
    // selecting a row again.
    EXPECT_EQ(manager.Selected(), 0);
    EXPECT_TRUE(Enabled(manager, "ID_BTN_DELETE"));

    // Destroyed, but the list cannot be read again.
    polltest::SimControls().InjectFault("C_FindObjectsInit", 1, CKR_DEVICE_ERROR);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE");
    // The deletion itself worked and only the reading of the list failed, so the message reports
    // both. It must not read like a failed deletion, because the object is gone from the token.
    EXPECT_EQ(manager.InfoText(), "The data object has been deleted successfully but failed to refresh data object list. ");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Two"}));
  });
}

TEST_F(DataObjectManager, DeleteWithoutASelectionSaysSo) {
  StartLoggedIn();
  AddData("One");
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    // The button is disabled; its command reaches the handler anyway.
    wxCommandEvent click(wxEVT_BUTTON, DataObjectManagerDlg::ID_BTN_DELETE);
    manager.ProcessWindowEvent(click);
    // The handler checks the selection itself and does not rely on the button's state. No answer
    // is planned, as it stops before asking.
    EXPECT_EQ(manager.InfoText(), "There is no data object to be deleted. ");
    EXPECT_EQ(Labels(), (std::vector<std::string>{"One"}));
  });
}

TEST_F(DataObjectManager, DeleteAllTextsForOneAndForMany) {
  const struct {
    int objects;
    const char *message;
  } cases[] = {
      {1, "Such action can make the application that created this data object to stop working. Do you still want to continue?"},
      {3, "Such action can make the application that created these data objects to stop working. Do you still want to continue?"},
  };
  StartLoggedIn();
  // Both cases share one login but open the manager anew. The first ends with an empty token, so
  // the second starts from nothing and can reuse the label D0.
  for (const auto &c : cases) {
    for (int i = 0; i < c.objects; ++i) AddData("D" + std::to_string(i));
    OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
      m_answers.Plan(false);
      Click(manager, "ID_BTN_DELETE_ALL");
      EXPECT_EQ(manager.InfoText(), "No data object has been deleted because the operation was cancelled. ");
      // Declining leaves the whole set in place, so the accepted attempt below starts with the
      // same number of objects.
      EXPECT_EQ(Labels().size(), static_cast<std::size_t>(c.objects));
      m_answers.Plan(true);
      Click(manager, "ID_BTN_DELETE_ALL");
      EXPECT_EQ(manager.InfoText(), "All data objects have been deleted successfully.");
      EXPECT_TRUE(Labels().empty());
      EXPECT_TRUE(Rows(manager).empty());
      // With the last object gone there is nothing left to delete or select, so both buttons are
      // disabled.
      EXPECT_FALSE(Enabled(manager, "ID_BTN_DELETE_ALL"));
      EXPECT_FALSE(Enabled(manager, "ID_BTN_DELETE"));
    });
  }
  // Both boxes of each opening carry its texts.
  ASSERT_EQ(m_answers.Messages().size(), 4u);
  // Each case asks twice, first declined and then accepted. Dividing by two assigns boxes 0 and 1
  // to the first case and boxes 2 and 3 to the second.
  for (std::size_t box = 0; box < 4; ++box) {
    EXPECT_EQ(OneLine(m_answers.Messages()[box]), wxString(cases[box / 2].message) + "|");
  }
}

// Delete All works on the listed objects, not on everything the token holds. Of D10 to D21 the
// first ten are listed and destroyed. After a complete success the list is simply empty, even
// though D20 and D21 remain on the token.
TEST_F(DataObjectManager, DeleteAllOfTwelveLeavesTheTwoNeverListed) {
  StartLoggedIn();
  for (int i = 0; i < 12; ++i) AddData("D" + std::to_string(10 + i));
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE_ALL");
    EXPECT_EQ(manager.InfoText(), "All data objects have been deleted successfully.");
    EXPECT_TRUE(Rows(manager).empty());
    EXPECT_EQ(Labels(), (std::vector<std::string>{"D20", "D21"}));
  });
}

TEST_F(DataObjectManager, DeleteAllStopsAtTheFirstFailureAndShowsWhatIsLeft) {
  StartLoggedIn();
  for (const char *label : {"A", "B", "C", "D", "E"}) AddData(label);
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    // The third listed object is gone (another program took it) before Delete All reaches it.
    ChangeToken([](Token &token) {
      std::size_t seen = 0;
      for (auto object = token.objects.begin(); object != token.objects.end(); ++object) {
        // The counter moves only for data objects, because the class is tested first. The value 2
        // therefore marks the third data object, "C".
        if (simtoken::UlongAttribute(*object, CKA_CLASS) == CKO_DATA && seen++ == 2) {
          token.objects.erase(object);
          // Leaves at once, since erasing invalidates the iterator that the loop would advance.
          return;
        }
      }
    });
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE_ALL");
    EXPECT_EQ(manager.InfoText().utf8_string(),
              GetCryptokiErrorMessage(CKR_OBJECT_HANDLE_INVALID, "Failed to delete all data objects.").utf8_string());
    // No object after the failing one was tried; the list shows what is left.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"D", "E"}));
    // After a failure the list is read from the token again, so the vanished "C" has no row
    // either.
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"app|D|<NONE>|Public", "app|E|<NONE>|Public"}));
    EXPECT_TRUE(Enabled(manager, "ID_BTN_DELETE_ALL"));
  });
}

TEST_F(DataObjectManager, ATokenPulledDuringDeleteAllEndsTheManager) {
  StartLoggedIn();
  for (const char *label : {"A", "B", "C", "D"}) AddData(label);
  // The delay stretches each destroy call to about 300 ms, which leaves time to remove the token
  // in the middle of the run.
  polltest::SimControls().SetDelay("C_DestroyObject", 300);
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    const std::string root = Root();
    std::thread pull([root] {
      // At 450 ms the first object should be finished and the second under way: the calls take
      // roughly 0 to 300 ms and 300 to 600 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(450));
      guitest::RunSim({"--root", root, "remove", "Reader A"});
    });
    m_answers.Plan(true);
    Click(manager, "ID_BTN_DELETE_ALL");
    // The thread must be joined before it goes out of scope; destroying a running std::thread
    // would terminate the program.
    pull.join();
    // Only the beginning is compared, since the error that follows depends on the call during
    // which the token disappeared.
    EXPECT_TRUE(manager.InfoText().StartsWith("Failed to delete all data objects. ")) << manager.InfoText();
    EXPECT_TRUE(Rows(manager).empty()) << "nothing can be read from a pulled token";
    // Deleting must leave polling running even when it fails, or the removal awaited below would
    // not be noticed.
    EXPECT_FALSE(Frame().IsPollingPaused());
    // Polling sees the token gone and ends the manager.
    EXPECT_TRUE(RunUntil([&] { return !manager.IsModal(); }, std::chrono::seconds(10)));
  });
  // Takes the delay back so that it does not outlast this test.
  polltest::SimControls().ClearDelays();
  EXPECT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  EXPECT_TRUE(Frame().IsEnabled());
}

TEST_F(DataObjectManager, ATokenPulledWhileTheDeleteQuestionIsOpenEndsItAndTheManager) {
  StartLoggedIn();
  AddData("One");
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    SelectRow(manager, 0);
    // This has to be arranged before the click, which does not return until the question has
    // ended.
    PullTokenWhenOpen(MessageBoxDlg::kWindowId);   // the box is shown, not answered
    Click(manager, "ID_BTN_DELETE");
    // The box may already be destroyed or still exist in its ended state, so both are accepted; it
    // just must not be running any more.
    const auto *box = dynamic_cast<wxDialog *>(wxWindow::FindWindowById(MessageBoxDlg::kWindowId));
    EXPECT_TRUE(box == nullptr || !box->IsModal()) << "ended, destroyed when idle";
    // Abandoned as it stood: neither a deletion tried nor a cancellation told.
    EXPECT_EQ(manager.InfoText(), "Preparing to delete the data object . . .");
    // The question ends first, within the click. The manager itself may close later, so the test
    // keeps events running for up to ten seconds.
    EXPECT_TRUE(RunUntil([&] { return !manager.IsModal(); }, std::chrono::seconds(10)));
  });
  EXPECT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  EXPECT_TRUE(Frame().IsEnabled());
}

TEST_F(DataObjectManager, ALostLoginEndsTheManagerAndLogsTheTokenOut) {
  StartLoggedIn();
  AddData("One");
  OpenDataObjectManager([&](DataObjectManagerDlg &manager) {
    // Logs the token out behind the application's back; the manager finds out only when it next
    // needs the login.
    Sim("logout");
    Click(manager, "ID_BTN_DELETE_ALL");
    // No waiting here, unlike with a pulled token: the button's handler notices the lost login and
    // ends the manager before the click returns. No answer is planned, because no question is
    // reached.
    EXPECT_FALSE(manager.IsModal()) << "ended with wxID_ABORT";
  });
  EXPECT_EQ(StatusText(), "Data Object Manager has been closed. Token has been automatically logged out.");
  EXPECT_FALSE(Record().IsLoggedIn());
  // Zero is no valid session handle in PKCS #11, so the record holds no session that could be used
  // by mistake.
  EXPECT_EQ(Record().hSession, 0u);
  // The object survives, as nothing was deleted before the manager ended.
  EXPECT_EQ(Labels(), (std::vector<std::string>{"One"}));
}

}  // namespace
}  // namespace managertest
