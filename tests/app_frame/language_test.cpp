// The language: which ones the menu offers, and the change that rebuilds the window.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>

#include "app/frame/gormik_frame.h"
#include "gui_test_support.h"
#include "settings/gormik_settings.h"

namespace guitest {
namespace {

// The kernel lists one directory per live thread of this process, so the count shows whether a
// background thread was left behind or added.
size_t ThreadCount() {
  size_t count = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

class LanguageTest : public AppTest {
 protected:
  // Starts with one reader and the given stored language, and returns once the tree has its single
  // row. The settings must be written before StartApp, because the language is expected to be in
  // force from the first window on.
  void StartIn(const char *language) {
    ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
    PrepareSettings([&](GORMIKSettings &settings) {
      ASSERT_TRUE(settings.SetDefaultLanguage(language));
    });
    ASSERT_TRUE(StartApp());
    ASSERT_TRUE(RunUntil([&] { return TreeRows().size() == 1; }));
  }

  // Sends the menu event straight to the frame. ProcessEvent is synchronous, so a message box
  // raised by the handler is already recorded when this returns.
  void ChooseLanguage(long id) {
    wxCommandEvent choice(wxEVT_MENU, static_cast<int>(id));
    choice.SetEventObject(&Frame());
    Frame().GetEventHandler()->ProcessEvent(choice);
  }

  wxString StoredLanguage() { return GORMIKSettings().GetDefaultLanguage(); }

  bool IsChecked(long id) { return Frame().GetMenuBar()->IsChecked(id); }

  std::pair<int, int> DetailsColumnWidths() {
    auto *list = wxDynamicCast(wxWindow::FindWindowByName("ID_LST_SLOT_TOKEN_INFO", &Frame()), wxListCtrl);
    if (!list) return {-1, -1};
    return {list->GetColumnWidth(0), list->GetColumnWidth(1)};
  }

  // Compares addresses only and never dereferences `window`, so it can be asked about a frame that
  // has been deleted.
  static bool IsTopLevel(const wxWindow *window) {
    for (const wxWindow *top : wxTopLevelWindows) {
      if (top == window) return true;
    }
    return false;
  }
};

// A rebuild must replace the frame completely: new texts, new check mark, and the same number of
// threads as before.
TEST_F(LanguageTest, ChangeRebuildsTheWindowWithOnePoller) {
  StartIn("en");
  EXPECT_TRUE(TreeShows({"Reader A [No Card Present]"}));
  ASSERT_TRUE(Frame().GetMenuBar()->FindItem(GORMIKFrame::ID_MNU_SPANISH));
  EXPECT_FALSE(Frame().GetMenuBar()->FindItem(GORMIKFrame::ID_MNU_PORTUGUESE));
  EXPECT_TRUE(IsChecked(GORMIKFrame::ID_MNU_ENGLISH));
  // Taken after the first row has appeared, so the count includes whatever threads the running
  // window needs.
  const size_t threads = ThreadCount();

  GORMIKFrame *old = &Frame();
  m_boxes.PlanAnswer(wxID_YES);
  ChooseLanguage(GORMIKFrame::ID_MNU_SPANISH);
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_TRUE(m_boxes.Boxes()[0].message.StartsWith("Application needs to restart"));
  EXPECT_EQ(StoredLanguage(), "es");

  // The old window is deleted from the event loop, not inside the menu handler. Waiting for both
  // conditions makes sure that Frame() and the thread count below describe the new window alone.
  ASSERT_TRUE(RunUntil([&] { return !IsTopLevel(old) && wxTopLevelWindows.size() == 1; }));
  EXPECT_NE(&Frame(), old);
  EXPECT_EQ(wxTheApp->GetTopWindow(), &Frame());
  EXPECT_EQ(Frame().GetMenuBar()->GetMenuLabelText(0), "Archivo");
  EXPECT_TRUE(IsChecked(GORMIKFrame::ID_MNU_SPANISH));
  // The rows are waited for because the new window fills its tree after it has been created.
  ASSERT_TRUE(RunUntil([&] { return TreeShows({"Reader A [Sin tarjeta]"}); }));
  EXPECT_EQ(StatusText(), "La lista de ranuras se ha actualizado.");
  EXPECT_EQ(ThreadCount(), threads);   // the old poller ended, one new one runs

  // And back: a third window, still one poller.
  m_boxes.PlanAnswer(wxID_YES);
  ChooseLanguage(GORMIKFrame::ID_MNU_ENGLISH);
  ASSERT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  EXPECT_EQ(wxTopLevelWindows.size(), 1u);
  EXPECT_EQ(ThreadCount(), threads);
  EXPECT_EQ(m_module->ConcurrencyViolations(), 0u);
}

TEST_F(LanguageTest, TheNewWindowsEmptyDetailsListIsLaidOutAsAtStart) {
  StartIn("en");
  const std::pair<int, int> atStart = DetailsColumnWidths();
  auto *list = wxDynamicCast(wxWindow::FindWindowByName("ID_LST_SLOT_TOKEN_INFO", &Frame()), wxListCtrl);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->GetItemCount(), 0);
  // The Value column takes the rest of the list.
  EXPECT_EQ(atStart.first + atStart.second, list->GetSize().GetWidth() - 4);

  GORMIKFrame *old = &Frame();
  m_boxes.PlanAnswer(wxID_YES);
  ChooseLanguage(GORMIKFrame::ID_MNU_SPANISH);
  ASSERT_TRUE(RunUntil([&] { return !IsTopLevel(old) && TreeShows({"Reader A [Sin tarjeta]"}); }));
  EXPECT_EQ(DetailsColumnWidths(), atStart);
}

// The choice is stored whatever the answer, so after No the setting says "es" while the running
// window stays English.
TEST_F(LanguageTest, NoToTheRestartKeepsTheWindowButStoresTheChoice) {
  StartIn("en");
  GORMIKFrame *window = &Frame();
  m_boxes.PlanAnswer(wxID_NO);
  ChooseLanguage(GORMIKFrame::ID_MNU_SPANISH);
  // Nothing is expected to happen, so there is no condition to wait for; 200 ms of events give an
  // unwanted rebuild time to show itself.
  Pump(200ms);
  EXPECT_EQ(&Frame(), window);
  EXPECT_FALSE(window->IsBeingDeleted());
  EXPECT_TRUE(IsChecked(GORMIKFrame::ID_MNU_ENGLISH));
  EXPECT_FALSE(IsChecked(GORMIKFrame::ID_MNU_SPANISH));
  EXPECT_EQ(StoredLanguage(), "es");
}

TEST_F(LanguageTest, ActiveLanguageOnlyKeepsItsCheckMark) {
  StartIn("es");
  EXPECT_EQ(Frame().GetMenuBar()->GetMenuLabelText(0), "Archivo");
  // Choosing the language already in use must not ask for a restart. The check mark is tested
  // because a click on a menu item could otherwise clear it.
  ChooseLanguage(GORMIKFrame::ID_MNU_SPANISH);
  EXPECT_TRUE(m_boxes.Boxes().empty());
  EXPECT_TRUE(IsChecked(GORMIKFrame::ID_MNU_SPANISH));
}

class ConfiguredLanguageTest : public LanguageTest,
                               public ::testing::WithParamInterface<const char *> {};

// Without its catalogue, or unknown: English texts, English checked.
TEST_P(ConfiguredLanguageTest, RunsInEnglish) {
  StartIn(GetParam());
  EXPECT_EQ(Frame().GetMenuBar()->GetMenuLabelText(0), "File");
  EXPECT_TRUE(IsChecked(GORMIKFrame::ID_MNU_ENGLISH));
  EXPECT_FALSE(Frame().GetMenuBar()->FindItem(GORMIKFrame::ID_MNU_PORTUGUESE));
  EXPECT_TRUE(TreeShows({"Reader A [No Card Present]"}));
}

// "pt_BR" is the language without a catalogue, "fr" is unknown and "" is an empty setting. Test
// names cannot be empty, so the last one is named "Empty".
INSTANTIATE_TEST_SUITE_P(Codes, ConfiguredLanguageTest, ::testing::Values("pt_BR", "fr", ""),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           const std::string code = info.param;
                           return code.empty() ? std::string("Empty") : code;
                         });

}  // namespace
}  // namespace guitest
