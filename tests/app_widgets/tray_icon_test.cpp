/*
 * Exercises the tray icon by handing it synthetic menu and taskbar events and reading the effects
 * back from a real frame. The icon asks its owner for the frame, for the states that shape the
 * menu and for the answer to the exit question; the owner here is a fake whose public fields each
 * test sets beforehand. The frame in turn records how it was minimised or restored, so a test can
 * check the order of steps as well as the final state. Menus are compared as lists of label texts,
 * with "-" for a separator.
 */
#include "app/widgets/my_system_tray_icon.h"

#include "gui_fixture.h"
#include "tests/gui_support/menu_labels.h"

#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using widgetstest::GuiTest;

// A real frame whose minimised state is kept here: without a window manager the
// display never confirms a minimise, so the frame remembers what it was told.
class TrayTestFrame : public wxFrame {
 public:
  // The top left corner keeps the frame off centre at the start, which the restore tests rely on.
  TrayTestFrame() : wxFrame(nullptr, wxID_ANY, "TAVLEN", wxPoint(0, 0), wxSize(300, 200)) {}
  void Iconize(bool iconize) override
  {
    // Both vectors grow by one entry per call, so entries with the same index belong together. The
    // visibility is noted at the moment of the call, which tells whether Iconize came before or
    // after Show.
    iconizeCalls.push_back(iconize);
    shownAtIconize.push_back(IsShown());
    iconized_ = iconize;
  }
  bool IsIconized() const override { return iconized_; }

  std::vector<bool> iconizeCalls;
  std::vector<bool> shownAtIconize;

 private:
  bool iconized_ = false;
};

class FakeOwner : public TrayIconOwner {
 public:
  FakeOwner() : frame(new TrayTestFrame) {}
  // The weak reference is null once the frame has been deleted, and a frame the icon has already
  // destroyed is still pending. In both cases a further Destroy() must not be made.
  ~FakeOwner() override
  {
    if (frame && !wxTheApp->IsScheduledForDestruction(frame.get())) frame->Destroy();
  }

  wxFrame *TrayFrame() override { return frame.get(); }
  bool IsTrayMenuEnabled() const override { return trayMenuEnabled; }
  bool IsHiddenInTray() const override { return hiddenInTray; }
  int AskCloseConfirmation() override
  {
    ++confirmations;
    return answer;
  }
  bool GetAskOnExit() const override { return askOnExit; }

  // Does not own the frame: it turns null by itself when the toolkit deletes the window, which the
  // exit test uses as proof of the deletion.
  wxWeakRef<TrayTestFrame> frame;
  bool trayMenuEnabled = true;
  bool hiddenInTray = false;
  bool askOnExit = false;
  int answer = wxNO;
  int confirmations = 0;
};

using guisupport::MenuLabels;

class TrayIconTest : public GuiTest {
 protected:
  // ProcessEvent runs the handler before it returns, so the effects can be checked on the next
  // line.
  void SendMenu(MySystemTrayIcon &icon, wxWindowID id)
  {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(&icon);
    icon.ProcessEvent(event);
  }

  // Computed from the client area of the frame's own display. With an area of 1920 x 1080 at (0,
  // 0) and the frame of 300 x 200, the result is (810, 440).
  static wxPoint CentredPosition(const wxFrame &frame)
  {
    const wxRect area = wxDisplay(&frame).GetClientArea();
    const wxSize size = frame.GetSize();
    return wxPoint(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
  }

  // The order matters: destroying the owner only schedules its frame, and the base class then runs
  // the idle passes that delete it. The other way round the frame would still be pending after the
  // test.
  void TearDown() override
  {
    ownerHolder.reset();  // its frame is then deleted with the test's other windows
    GuiTest::TearDown();
  }

  std::unique_ptr<FakeOwner> ownerHolder = std::make_unique<FakeOwner>();
  // Bound to the object of the member above, so it must stay declared after it. It dangles once
  // TearDown has reset the holder.
  FakeOwner &owner = *ownerHolder;
};

TEST_F(TrayIconTest, MenuForEachState)
{
  using Labels_t = std::vector<std::string>;
  struct Case {
    bool frameEnabled, trayMenuEnabled, iconized;
    Labels_t expected;
  };
  const Case cases[] = {
      {true, true, false, {"Minimize", "-", "Exit"}},
      {true, true, true, {"Restore", "-", "Exit"}},
      {false, true, false, {}},
      {false, true, true, {}},
      {true, false, false, {}},
      {true, false, true, {}},
      {false, false, false, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "enabled " << c.frameEnabled << " tray menu " << c.trayMenuEnabled
                                    << " iconized " << c.iconized);
    const auto menu = MySystemTrayIcon::BuildPopupMenu(c.frameEnabled, c.trayMenuEnabled, c.iconized);
    ASSERT_TRUE(menu);
    EXPECT_EQ(MenuLabels(*menu), c.expected);
    // An empty list still stands for a menu object without entries, not for a null pointer; there
    // is then no item to look up.
    if (c.expected.empty()) continue;
    // Labels alone would not notice two swapped ids, so the items are looked up by the id their
    // event will carry.
    const wxWindowID firstId = c.iconized ? MySystemTrayIcon::ID_MNU_RESTORE : MySystemTrayIcon::ID_MNU_MINIMIZE;
    EXPECT_NE(menu->FindItem(firstId), nullptr);
    const wxMenuItem *exitItem = menu->FindItem(MySystemTrayIcon::ID_MNU_EXIT);
    ASSERT_NE(exitItem, nullptr);
    EXPECT_TRUE(exitItem->IsEnabled());
  }
}

TEST_F(TrayIconTest, PopupMenuReflectsTheOwnerAtEachClick)
{
  // One icon serves the whole test, so a state remembered from its construction or from an earlier
  // click would show up as a wrong menu.
  MySystemTrayIcon icon(&owner);
  owner.frame->Show();

  std::unique_ptr<wxMenu> menu(icon.CreatePopupMenu());
  EXPECT_EQ(MenuLabels(*menu), (std::vector<std::string>{"Minimize", "-", "Exit"}));

  owner.frame->Iconize(true);
  menu.reset(icon.CreatePopupMenu());
  EXPECT_EQ(MenuLabels(*menu), (std::vector<std::string>{"Restore", "-", "Exit"}));

  // Hidden into the tray, the window no longer reports itself iconized.
  owner.frame->Iconize(false);
  owner.frame->Hide();
  owner.hiddenInTray = true;
  menu.reset(icon.CreatePopupMenu());
  EXPECT_EQ(MenuLabels(*menu), (std::vector<std::string>{"Restore", "-", "Exit"}));
  // Each state is undone before the next one is set, so that the empty menus further down have a
  // single cause.
  owner.hiddenInTray = false;
  owner.frame->Show();

  // A modal dialog over the window disables it.
  owner.frame->Disable();
  menu.reset(icon.CreatePopupMenu());
  EXPECT_TRUE(MenuLabels(*menu).empty());

  // The window's own prompts switch the tray menu off.
  owner.frame->Enable();
  owner.trayMenuEnabled = false;
  menu.reset(icon.CreatePopupMenu());
  EXPECT_TRUE(MenuLabels(*menu).empty());
}

TEST_F(TrayIconTest, MenuTextsAreTranslated)
{
  // Must exist before the menus are built, since the labels are translated at that time. Its
  // destructor takes the catalogue away again for the tests that follow.
  widgetstest::ScopedGermanCatalogue german;
  ASSERT_TRUE(german.Loaded());
  EXPECT_EQ(MenuLabels(*MySystemTrayIcon::BuildPopupMenu(true, true, true)),
            (std::vector<std::string>{"Wiederherstellen", "-", "Beenden"}));
  EXPECT_EQ(MenuLabels(*MySystemTrayIcon::BuildPopupMenu(true, true, false))[0], "Minimieren");
}

TEST_F(TrayIconTest, RestoreShowsAHiddenWindowCentredAndNotMinimised)
{
  MySystemTrayIcon icon(&owner);
  owner.frame->Iconize(true);
  owner.frame->Hide();
  // Were the frame centred already, the position check at the end would prove nothing.
  ASSERT_NE(owner.frame->GetPosition(), CentredPosition(*owner.frame));

  SendMenu(icon, MySystemTrayIcon::ID_MNU_RESTORE);

  EXPECT_TRUE(owner.frame->IsShown());
  EXPECT_FALSE(owner.frame->IsIconized());
  EXPECT_FALSE(owner.frame->IsMaximized());
  EXPECT_EQ(owner.frame->GetPosition(), CentredPosition(*owner.frame));
}

// Shown while still minimised, such a window is mapped minimised and hidden again.
TEST_F(TrayIconTest, AWindowHiddenIntoTheTrayLeavesTheMinimisedStateBeforeItIsShown)
{
  MySystemTrayIcon icon(&owner);
  owner.frame->Hide();
  owner.hiddenInTray = true;   // the toolkit no longer reports it iconized

  SendMenu(icon, MySystemTrayIcon::ID_MNU_RESTORE);

  EXPECT_TRUE(owner.frame->IsShown());
  // One call is expected although IsIconized() was already false. Showing the window first would
  // have recorded true in the second vector.
  EXPECT_EQ(owner.frame->iconizeCalls, std::vector<bool>{false});
  EXPECT_EQ(owner.frame->shownAtIconize, std::vector<bool>{false});
}

TEST_F(TrayIconTest, DoubleClickRestoresAndPassesTheEventOn)
{
  MySystemTrayIcon icon(&owner);
  owner.frame->Iconize(true);
  owner.frame->Hide();

  wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DCLICK, &icon);
  icon.ProcessEvent(click);

  // A skipped event goes on to further handlers, so the icon's own handler must not swallow the
  // double click.
  EXPECT_TRUE(click.GetSkipped());
  EXPECT_TRUE(owner.frame->IsShown());
  EXPECT_FALSE(owner.frame->IsIconized());
  EXPECT_EQ(owner.frame->GetPosition(), CentredPosition(*owner.frame));
}

TEST_F(TrayIconTest, MinimizeIconizesTheWindow)
{
  MySystemTrayIcon icon(&owner);
  owner.frame->Show();
  SendMenu(icon, MySystemTrayIcon::ID_MNU_MINIMIZE);
  EXPECT_EQ(owner.frame->iconizeCalls, std::vector<bool>{true});
  EXPECT_TRUE(owner.frame->IsIconized());
}

TEST_F(TrayIconTest, ExitFollowsTheAskOnExitSettingAndTheAnswer)
{
  struct Case {
    const char *what;
    bool askOnExit;
    int answer;
    bool hiddenBefore;
    bool destroyed;
    int confirmations;
  };
  // Where no question is asked the answer is wxNO on purpose: the window must go all the same,
  // with a confirmation count of 0.
  const Case cases[] = {
      {"no question asked", false, wxNO, false, true, 0},
      {"no question, window in the tray", false, wxNO, true, true, 0},
      {"answered Yes", true, wxYES, false, true, 1},
      {"answered No, window shown", true, wxNO, false, false, 1},
      {"answered No, window in the tray", true, wxNO, true, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own owner, because some of them destroy the frame. The icon is declared
    // after it and so is gone before the owner it points to.
    FakeOwner exitOwner;
    exitOwner.askOnExit = c.askOnExit;
    exitOwner.answer = c.answer;
    MySystemTrayIcon icon(&exitOwner);
    exitOwner.frame->Show(!c.hiddenBefore);

    SendMenu(icon, MySystemTrayIcon::ID_MNU_EXIT);

    EXPECT_EQ(exitOwner.confirmations, c.confirmations);
    // Destroy() has only queued the frame at this point, so the pointer can still be used; the
    // real deletion is checked below.
    EXPECT_EQ(wxTheApp->IsScheduledForDestruction(exitOwner.frame.get()), c.destroyed);
    if (!c.destroyed) {
      // A No always leaves the window reachable.
      EXPECT_TRUE(exitOwner.frame->IsShown());
      // A window that was hidden comes back centred, as it does with Restore.
      if (c.hiddenBefore) {
        EXPECT_EQ(exitOwner.frame->GetPosition(), CentredPosition(*exitOwner.frame));
      }
    } else {
      FinishPendingDeletions();
      EXPECT_FALSE(exitOwner.frame);
    }
  }
}

TEST_F(TrayIconTest, ReportsWhetherItsIconCouldBeSet)
{
  MySystemTrayIcon withProgramIcon(&owner);
  EXPECT_TRUE(withProgramIcon.IsShown());

  // A default wxIcon holds no picture, so there is nothing to set and the icon must report itself
  // as not shown.
  MySystemTrayIcon withoutPicture(&owner, wxIcon());
  EXPECT_FALSE(withoutPicture.IsShown());
}

}  // namespace
