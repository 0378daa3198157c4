// The main window and its tray icon: minimising into the tray and coming back.
#include <string>
#include <vector>

#include <wx/display.h>
#include <wx/menu.h>

#include "app/frame/gormik_frame.h"
#include "app/widgets/my_system_tray_icon.h"
#include "gui_test_support.h"
#include "program_process.h"
#include "settings/gormik_settings.h"
#include "tests/gui_support/menu_labels.h"

namespace guitest {
namespace {

using guisupport::MenuLabels;

class TrayTest : public AppTest {
 protected:
  void StartWithMinimizeToTray() {
    PrepareSettings([](GORMIKSettings &settings) { ASSERT_TRUE(settings.SetMinimizeToTray(true)); });
    ASSERT_TRUE(StartApp());
    ASSERT_TRUE(MySystemTrayIcon::IsTrayAvailable());
    ASSERT_NE(Frame().TrayIcon(), nullptr);
  }

  std::vector<std::string> TrayMenu() {
    std::unique_ptr<wxMenu> menu(Frame().TrayIcon()->CreatePopupMenu());
    return MenuLabels(*menu);
  }

  void ChooseInTray(wxWindowID id) {
    wxCommandEvent choice(wxEVT_MENU, id);
    choice.SetEventObject(Frame().TrayIcon());
    Frame().TrayIcon()->ProcessEvent(choice);
  }

  // The minimise as the window manager reports it (the test's display has none): the
  // window is iconized, and once hidden it is reported no longer iconized.
  void WindowManagerIconizes() {
    for (const bool iconized : {true, false}) {
      if (!iconized && Frame().IsShown()) break;
      wxIconizeEvent event(Frame().GetId(), iconized);
      event.SetEventObject(&Frame());
      Frame().GetEventHandler()->ProcessEvent(event);
    }
  }

  NotificationArea m_tray;
};

TEST_F(TrayTest, MinimisedIntoTheTrayTheMenuOffersRestoreWhichBringsTheWindowBack) {
  StartWithMinimizeToTray();
  const std::vector<std::string> shown = {"Minimize", "-", "Exit"};
  EXPECT_EQ(TrayMenu(), shown);

  ChooseInTray(MySystemTrayIcon::ID_MNU_MINIMIZE);
  WindowManagerIconizes();
  ASSERT_FALSE(Frame().IsShown()) << "the window stays on the task bar";
  EXPECT_TRUE(Frame().IsHiddenInTray());
  EXPECT_EQ(TrayMenu(), (std::vector<std::string>{"Restore", "-", "Exit"}));

  Frame().Move(0, 0);
  ChooseInTray(MySystemTrayIcon::ID_MNU_RESTORE);
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_FALSE(Frame().IsIconized());
  EXPECT_FALSE(Frame().IsHiddenInTray());
  const wxRect area = wxDisplay(&Frame()).GetClientArea();
  const wxSize size = Frame().GetSize();
  EXPECT_EQ(Frame().GetPosition(),
            wxPoint(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2));
  EXPECT_EQ(TrayMenu(), shown);
}

TEST_F(TrayTest, WithoutMinimizeToTrayTheWindowStaysOnTheTaskBar) {
  PrepareSettings([](GORMIKSettings &settings) { ASSERT_TRUE(settings.SetMinimizeToTray(false)); });
  ASSERT_TRUE(StartApp());
  WindowManagerIconizes();
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_FALSE(Frame().IsHiddenInTray());
}

}  // namespace
}  // namespace guitest
