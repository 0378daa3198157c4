// A login by hand: the pointer and the keystrokes go through the display server into the
// real window and its real login dialog. With TAVLEN_SCREENSHOT_DIR set, the screen is
// captured with the PIN typed (masked) and after the login.
#include <cstdlib>
#include <string>

#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include "app/dialogs/login_dlg.h"
#include "app/frame/gormik_frame.h"
#include "workflow_fixture.h"

namespace workflowtest {
namespace {

void Screenshot(const char *name) {
  const char *folder = std::getenv("TAVLEN_SCREENSHOT_DIR");
  if (!folder) return;
  const std::string command =
      std::string("import -window root '") + folder + "/" + name + ".png'";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
}

void ClickOn(wxUIActionSimulator &hand, wxWindow &window) {
  hand.MouseMove(window.GetScreenRect().GetPosition() + window.GetSize() / 2);
  hand.MouseClick();
}

class HandLoginTest : public WorkflowTest {};

TEST_F(HandLoginTest, TypedPinLogsIn) {
  Start();
  UseRealDialogs();
  wxUIActionSimulator hand;

  // The hand inside the dialog's own modal loop: a click into the field, the PIN, Enter.
  int tick = 0;   // of the dialog that is open
  wxTimer inDialog;
  inDialog.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    auto *dialog = dynamic_cast<wxDialog *>(wxWindow::FindWindowById(LogInDlg::kUserPinId));
    if (!dialog || !dialog->IsModal()) return;
    auto *field = dynamic_cast<wxTextCtrl *>(wxWindow::FindWindowByName("ID_TXT_PIN", dialog));
    ASSERT_NE(field, nullptr);
    if (tick == 0) {
      ClickOn(hand, *field);
      hand.Text(kUserPin.ToStdString().c_str());
    } else if (tick == 3) {
      EXPECT_EQ(field->GetValue(), kUserPin) << "the keystrokes did not reach the field";
      Screenshot("login-dialog");
      hand.Char(WXK_RETURN);
      inDialog.Stop();
    }
    ++tick;
  });
  inDialog.Start(150);

  auto *login = wxDynamicCast(wxWindow::FindWindowByName("ID_BTN_LOGIN", &Frame()), wxButton);
  ASSERT_NE(login, nullptr);
  ASSERT_TRUE(RunUntil([&] { return login->IsShownOnScreen(); }));
  // A click before the display has mapped the window goes nowhere: click again then.
  bool loggedIn = false;
  for (int click = 0; click < 3 && !loggedIn; ++click) {
    Pump(std::chrono::milliseconds(300));
    ClickOn(hand, *login);
    loggedIn = RunUntil([&] { return StatusText() == "User has logged in successfully."; },
                        std::chrono::seconds(5));
  }
  ASSERT_TRUE(loggedIn) << StatusText();
  inDialog.Stop();
  EXPECT_EQ(login->GetLabel(), "Logout");
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"C_OpenSession", "C_TRV_Login(11223344)"}));
  Pump(std::chrono::milliseconds(300));
  Screenshot("after-login");
}

}  // namespace
}  // namespace workflowtest
