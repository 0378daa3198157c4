// The Settings dialog: its page selector, and Save and Cancel against the configuration file.
#include <filesystem>
#include <functional>
#include <memory>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/timer.h>

#include "app/settings/settings_dlg.h"
#include "page_test_support.h"

namespace {

using settingspagetest::Named;
using settingspagetest::SetChecked;

using dialogtest::Click;
using dialogtest::kStillOpen;

class SettingsDlgTest : public settingspagetest::PageTest {
 protected:
  static void Toggle(wxWindow &within, const char *name) {
    auto &button = Named<wxToggleButton>(within, name);
    // SetValue sends no event, so the new state is set first and the event follows, the order in
    // which a real click reaches the handler.
    button.SetValue(!button.GetValue());   // a click flips it
    wxCommandEvent event(wxEVT_TOGGLEBUTTON, button.GetId());
    event.SetEventObject(&button);
    button.ProcessWindowEvent(event);
  }
  static wxWindow &Notebook(wxWindow &dialog, const char *name) { return Named<wxNotebook>(dialog, name); }
  // The check box of a page of a notebook, found inside that page.
  static wxCheckBox &PageBox(wxWindow &dialog, const char *notebook, std::size_t tab, const char *name) {
    // Pages reuse control names, ID_CHECKBOX2 for one, so a search from the dialog could find the
    // box of another page.
    return Named<wxCheckBox>(*Named<wxNotebook>(dialog, notebook).GetPage(tab), name);
  }
};

// The page buttons act like radio buttons: one is down at a time, and the header and the visible
// notebook follow it.
TEST_F(SettingsDlgTest, OpensOnTheGeneralPageAndSwitchesWithItsButtons) {
  SettingsDlg dialog(parent, Store(), true, true);
  auto &general = Named<wxToggleButton>(dialog, "ID_BTN_GENERAL");
  auto &logging = Named<wxToggleButton>(dialog, "ID_BTN_LOGGING_PREF");
  auto &header = Named<wxStaticText>(dialog, "ID_LBL_HEADER");
  EXPECT_EQ(dialog.GetName(), "wxID_ANY") << "none of the names that a slot change ends";
  EXPECT_EQ(dialog.GetTitle(), "TAVLEN - Settings");
  EXPECT_TRUE(general.GetValue());
  EXPECT_FALSE(logging.GetValue());
  EXPECT_FALSE(Named<wxWindow>(dialog, "ID_BTN_INITIALIZATION").IsShown());
  EXPECT_FALSE(Named<wxWindow>(dialog, "ID_BTN_DEFAULT").IsShown());
  EXPECT_EQ(header.GetLabel(), "GENERAL");
  EXPECT_TRUE(Notebook(dialog, "ID_NB_SETTINGS").IsShown());
  EXPECT_FALSE(Notebook(dialog, "ID_NOTEBOOK2").IsShown());

  // The click releases the button, and the dialog has to press it again because no other page
  // takes over.
  Toggle(dialog, "ID_BTN_GENERAL");   // the page already shown
  EXPECT_TRUE(general.GetValue());
  EXPECT_EQ(dialog.ShownPage(), SettingsDlg::PageGeneral);

  Toggle(dialog, "ID_BTN_LOGGING_PREF");
  EXPECT_EQ(dialog.ShownPage(), SettingsDlg::PageLogging);
  EXPECT_EQ(header.GetLabel(), "LOGGING PREFERENCE");
  EXPECT_TRUE(logging.GetValue());
  EXPECT_FALSE(general.GetValue());
  EXPECT_FALSE(Notebook(dialog, "ID_NB_SETTINGS").IsShown());
  EXPECT_TRUE(Notebook(dialog, "ID_NOTEBOOK2").IsShown());
  EXPECT_FALSE(Notebook(dialog, "ID_NOTEBOOK1").IsShown());
}

// The Initialization page is never offered, but its checks hold: a tab with an error keeps
// the user on it and blocks Save.
TEST_F(SettingsDlgTest, AnInvalidInitializationTabBlocksSwitchingAndSave) {
  // The store is opened before the file is read, so the text kept for comparison includes whatever
  // opening it writes.
  Store();
  const std::string before = ReadConfig();
  SettingsDlg dialog(parent, Store(), true, true);
  // ShowAndDo shows the dialog, runs the steps and returns the dialog's result, or kStillOpen when
  // the steps did not close it.
  const int result = ShowAndDo(dialog, [&] {
    // The button is hidden, but an event sent to it still reaches the dialog, which is how the
    // test gets to this page.
    Toggle(dialog, "ID_BTN_INITIALIZATION");
    // Inside a lambda a failed ASSERT leaves the lambda alone; the checks after ShowAndDo still
    // run.
    ASSERT_EQ(dialog.ShownPage(), SettingsDlg::PageInitialization);
    wxWindow &tokenPage = *Named<wxNotebook>(dialog, "ID_NOTEBOOK1").GetPage(0);
    // The label field is locked while the default label is in use, so that box is cleared before a
    // bad label is entered.
    SetChecked(Named<wxCheckBox>(tokenPage, "ID_CHECKBOX2"), false);
    Named<wxTextCtrl>(tokenPage, "ID_TEXTCTRL1").SetValue(" BAD ");
    Toggle(dialog, "ID_BTN_GENERAL");
    EXPECT_EQ(dialog.ShownPage(), SettingsDlg::PageInitialization);
    // The click had pressed this button, so the refused switch also has to release it.
    EXPECT_FALSE(Named<wxToggleButton>(dialog, "ID_BTN_GENERAL").GetValue());
    Click(dialog, "ID_BTN_LEFT");
  });
  EXPECT_EQ(result, kStillOpen);
  EXPECT_EQ(ReadConfig(), before);
}

struct MachineCase {
  const char *what;
  bool is64Bit;
  bool isWinVersion6;
  // Counts the log pages: CSP and PKCS #11 in every row, and KSP where the Windows version allows
  // it.
  std::size_t logTabs;
};

// The two facts act separately: the Windows version adds or drops the KSP page, and the word size
// shows or hides the 64-bit row within a page.
TEST_F(SettingsDlgTest, TheMachineDecidesWhichLogPagesAppear) {
  const MachineCase cases[] = {
      {"64-bit, 6.0 SP1", true, true, 3},
      {"32-bit, 6.0 SP1", false, true, 3},
      {"64-bit, older", true, false, 2},
  };
  for (const MachineCase &c : cases) {
    SCOPED_TRACE(c.what);
    SettingsDlg dialog(parent, Store(), c.is64Bit, c.isWinVersion6);
    auto &notebook = Named<wxNotebook>(dialog, "ID_NOTEBOOK2");
    // Stops the row on a mismatch, as the page texts below are read by index.
    ASSERT_EQ(notebook.GetPageCount(), c.logTabs);
    EXPECT_EQ(notebook.GetPageText(0), "CSP");
    EXPECT_EQ(notebook.GetPageText(1), "PKCS #11");
    if (c.logTabs == 3) {
      EXPECT_EQ(notebook.GetPageText(2), "KSP");
    }
    EXPECT_EQ(Named<wxCheckBox>(*notebook.GetPage(0), "ID_CHECKBOX2").IsShown(), c.is64Bit);
  }
}

TEST_F(SettingsDlgTest, SaveWritesTheGeneralAndLogKeysInOneGo) {
  Store().SetDefaultLanguage("es");
  Store().SetAutoLogout(true);
  Store().SetAutoLogoutTime(42);
  SettingsDlg dialog(parent, Store(), true, true);
  const int result = ShowAndDo(dialog, [&] {
    SetChecked(PageBox(dialog, "ID_NB_SETTINGS", 0, "ID_CHECKBOX8"), true);   // start-up
    SetChecked(PageBox(dialog, "ID_NB_SETTINGS", 0, "ID_CHECKBOX5"), false);  // PIN cache
    SetChecked(PageBox(dialog, "ID_NOTEBOOK2", 2, "ID_CHECKBOX2"), true);     // KSP 64-bit
    SetChecked(PageBox(dialog, "ID_NB_SETTINGS", 0, "ID_CHECKBOX4"), false);  // removal only
    Click(dialog, "ID_BTN_LEFT");
  });
  EXPECT_EQ(result, wxID_OK);
  ReopenStore();
  EXPECT_TRUE(Store().GetInstallCertificate());
  EXPECT_FALSE(Store().GetRemoveCertificate());
  EXPECT_TRUE(Store().GetLaunchAtStartup());
  EXPECT_FALSE(Store().GetEnablePinCache());
  EXPECT_TRUE(Store().GetEnableKsp64Log());
  EXPECT_TRUE(Store().GetAutoLogout());
  EXPECT_EQ(Store().GetAutoLogoutTime(), 42) << "passed through unchanged";
  EXPECT_EQ(Store().GetDefaultLanguage(), "es") << "the language is not the dialog's";
}

// What the dialog must not write shows when another value reached the store after it
// loaded: writing the key would put the loaded value back.
struct UntouchedCase {
  const char *what;
  bool is64Bit;
  bool isWinVersion6;
  // Runs after the dialog has loaded, standing in for a change from elsewhere.
  std::function<void(GORMIKSettings &)> later;
  // Tells whether that later value is still there once the dialog has saved.
  std::function<bool(GORMIKSettings &)> kept;
};

TEST_F(SettingsDlgTest, SaveLeavesAloneWhatTheMachineHasNot) {
  const std::vector<UntouchedCase> cases{
      {"32-bit: no 64-bit log key", false, true,
       [](GORMIKSettings &s) { s.SetCsp64LogLocation("/later/csp64"); },
       [](GORMIKSettings &s) { return s.GetCsp64LogLocation() == "/later/csp64"; }},
      {"older Windows: no KSP key", true, false,
       [](GORMIKSettings &s) { s.SetEnableKsp86Log(true); },
       [](GORMIKSettings &s) { return s.GetEnableKsp86Log(); }},
      {"the token and PIN pages write nothing", true, true,
       [](GORMIKSettings &s) {
         s.SetTokenLabel("LATER");
         s.SetUserPinErrorLimit(3);
       },
       [](GORMIKSettings &s) { return s.GetTokenLabel() == "LATER" && s.GetUserPinErrorLimit() == 3; }},
      {"the language", true, true, [](GORMIKSettings &s) { s.SetDefaultLanguage("bg"); },
       [](GORMIKSettings &s) { return s.GetDefaultLanguage() == "bg"; }},
  };
  // The rows share one store, and each dialog loads what earlier rows left; this does no harm
  // because a row checks just the values it set itself.
  for (const UntouchedCase &c : cases) {
    SCOPED_TRACE(c.what);
    SettingsDlg dialog(parent, Store(), c.is64Bit, c.isWinVersion6);
    // Has to come after the dialog is built. If it came before, the dialog would load the new
    // value, and writing it back would go unnoticed.
    c.later(Store());
    EXPECT_EQ(ShowAndDo(dialog, [&] { Click(dialog, "ID_BTN_LEFT"); }), wxID_OK);
    ReopenStore();
    EXPECT_TRUE(c.kept(Store()));
  }
}

TEST_F(SettingsDlgTest, CancelAndTheCloseBoxWriteNothing) {
  Store();
  const std::string before = ReadConfig();
  for (bool closeBox : {false, true}) {
    SettingsDlg dialog(parent, Store(), true, true);
    const int result = ShowAndDo(dialog, [&] {
      // Makes a real change first, so that an unwanted save would alter the file.
      SetChecked(PageBox(dialog, "ID_NB_SETTINGS", 0, "ID_CHECKBOX1"), true);
      if (closeBox) {
        // Closing the window has to end in the same result as the Cancel button.
        dialog.Close();
      } else {
        Click(dialog, "ID_BTN_RIGHT");
      }
    });
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(ReadConfig(), before);
  }
  SettingsDlg again(parent, Store(), true, true);
  EXPECT_FALSE(PageBox(again, "ID_NB_SETTINGS", 0, "ID_CHECKBOX1").GetValue())
      << "reopened, it shows the stored values";
}

TEST_F(SettingsDlgTest, AFailedWriteIsShownAndTheDialogStaysOpen) {
  Store();
  const std::string before = ReadConfig();
  // Has to be in place before Save is clicked, so that the error message is collected here.
  settingspagetest::MessageBoxes boxes;
  SettingsDlg dialog(parent, Store(), true, true);
  const int result = ShowAndDo(dialog, [&] {
    // This box is the one for minimizing to the tray, whose stored value is checked at the end.
    SetChecked(PageBox(dialog, "ID_NB_SETTINGS", 0, "ID_CHECKBOX1"), true);
    // A folder where the file was: the new file cannot be put in its place.
    std::filesystem::remove(ConfigPath());
    std::filesystem::create_directory(ConfigPath());
    // Save now fails, and the dialog has to stay open with the user's changes.
    Click(dialog, "ID_BTN_LEFT");
  });
  EXPECT_EQ(result, kStillOpen);
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_NE(boxes.Texts()[0].Find("could not be saved"), wxNOT_FOUND);
  // Removes the empty folder so that the configuration path is free again.
  std::filesystem::remove(ConfigPath());
  EXPECT_FALSE(Store().GetMinimizeToTray()) << "the store keeps what the file holds";
  EXPECT_FALSE(before.empty());
}

}  // namespace
