// Options > Settings: the dialog runs modal over the disabled main window and stays open
// when the slots change; a Save reaches the registry through the settings worker; a save
// or an application that fails is shown to the user.
#include <filesystem>
#include <functional>

#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/timer.h>

#include "app/frame/gormik_frame.h"
#include "app/settings/settings_dlg.h"
#include "app/settings/settings_thread.h"
#include "gui_test_support.h"
#include "settings/gormik_settings.h"
#include "tests/app_settings/registry_reader.h"

namespace guitest {
namespace {

using settingsapplytest::ReadValues;
using settingsapplytest::RegistryDump;

// Plays the user's part in the Settings dialog inside its modal loop: a first touch, a
// wait for something to happen, then the last touches. A dialog still open after them is
// cancelled, and that is noted.
class SettingsUser : public DialogRunner {
 public:
  std::function<void(SettingsDlg &)> first = [](SettingsDlg &) {};
  // With the default the first tick goes straight from `first` to `last`. A test that sets this
  // makes `last` wait for the condition.
  std::function<bool()> until = [] { return true; };
  std::function<void(SettingsDlg &)> last = [](SettingsDlg &) {};
  // Set when the dialog is still modal after `last`; a Save that closes the dialog leaves it
  // false.
  bool leftOpen = false;

  // ShowModal blocks, so the timer is bound and started before it and its ticks arrive inside the
  // modal loop. The lambda may refer to these locals because Run does not return until the dialog
  // has ended.
  int Run(wxDialog &dialog) override {
    auto &settings = dynamic_cast<SettingsDlg &>(dialog);
    wxTimer timer;
    bool started = false;
    int ticks = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
      if (!started) {
        started = true;
        first(settings);
      }
      // Ticks are counted while `until` is false. The 99th such tick still returns and the 100th
      // goes on, so after about 5 s (100 x 50 ms) `last` runs anyway, and the test fails on its
      // expectations instead of hanging.
      if (!until() && ++ticks < 100) return;
      // Stopped before `last`, so that an event loop run from there cannot bring in another tick.
      timer.Stop();
      last(settings);
      // A successful Save has already ended the modal loop here; EndModal is meant for a dialog
      // that is still modal.
      if (dialog.IsModal()) {
        leftOpen = true;
        dialog.EndModal(wxID_CANCEL);
      }
    });
    timer.Start(50);
    return dialog.ShowModal();
  }
};

class SettingsCommandTest : public AppTest {
 protected:
  // Machine options go to the simulator before the application starts: {"--no-admin"} becomes
  // `--root <root> machine --no-admin`.
  void Start(const std::vector<std::string> &machine = {}) {
    if (!machine.empty()) {
      std::vector<std::string> command{"--root", Root(), "machine"};
      command.insert(command.end(), machine.begin(), machine.end());
      ASSERT_TRUE(RunSim(command));
    }
    ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
    PrepareSettings();
    ASSERT_TRUE(StartApp());
    // The first fill of the tree has to be over, so that a later change of the rows can come from
    // the test's own step.
    ASSERT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
    auto user = std::make_unique<SettingsUser>();
    // The raw pointer is taken before the move; it is valid as long as the frame keeps the runner.
    m_user = user.get();
    Frame().SetDialogRunner(std::move(user));
  }
  void OpenSettings() {
    RunInLoop([&] {
      wxCommandEvent command(wxEVT_MENU, static_cast<int>(GORMIKFrame::ID_MNU_SETTINGS));
      command.SetEventObject(&Frame());
      Frame().GetEventHandler()->ProcessEvent(command);
    }, 20s);
  }
  // SetValue sends no event, so the check box event is sent by hand, as a click would send it. The
  // search is limited to the first notebook page.
  static void SetGeneralBox(SettingsDlg &dialog, const char *name, bool checked) {
    wxWindow *page = dynamic_cast<wxNotebook *>(wxWindow::FindWindowByName("ID_NB_SETTINGS", &dialog))->GetPage(0);
    auto *box = dynamic_cast<wxCheckBox *>(wxWindow::FindWindowByName(name, page));
    ASSERT_NE(box, nullptr) << name;
    box->SetValue(checked);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    box->ProcessWindowEvent(event);
  }
  // The event is handled before ProcessWindowEvent returns, so the caller can look at the result
  // of the Save at once.
  static void ClickSave(SettingsDlg &dialog) {
    wxWindow *save = wxWindow::FindWindowByName("ID_BTN_LEFT", &dialog);
    wxCommandEvent event(wxEVT_BUTTON, save->GetId());
    event.SetEventObject(save);
    save->ProcessWindowEvent(event);
  }

  SettingsUser *m_user = nullptr;
};

TEST_F(SettingsCommandTest, SaveIsAppliedWhileTheWindowUnderTheDialogStaysDisabled) {
  Start();
  const RegistryDump before = ReadValues(true);
  // These start with the opposite of what is expected below, so a callback that did not run fails
  // the test.
  bool enabledAtFirst = true;
  bool enabledAfterRebuild = true;
  bool modalAfterRebuild = false;
  m_user->first = [&](SettingsDlg &) {
    enabledAtFirst = Frame().IsEnabled();
    EXPECT_TRUE(RunSim({"--root", Root(), "insert", "Reader A"}));
  };
  // The new row proves that the slot list was rebuilt while the dialog was open.
  m_user->until = [&] { return TreeShows({"Reader A [Card Present]"}); };
  m_user->last = [&](SettingsDlg &dialog) {
    enabledAfterRebuild = Frame().IsEnabled();
    modalAfterRebuild = dialog.IsModal();
    SetGeneralBox(dialog, "ID_CHECKBOX5", false);   // PIN cache
    ClickSave(dialog);
  };
  OpenSettings();
  EXPECT_FALSE(enabledAtFirst);
  EXPECT_TRUE(TreeShows({"Reader A [Card Present]"})) << "the slot list changed meanwhile";
  EXPECT_TRUE(modalAfterRebuild) << "the slot change does not end the Settings dialog";
  EXPECT_FALSE(enabledAfterRebuild);
  EXPECT_FALSE(m_user->leftOpen);
  EXPECT_TRUE(Frame().IsEnabled());

  // The registry is written by the worker; without this wait the dump below could be read too
  // early.
  Frame().SettingsWorker().Wait();
  EXPECT_FALSE(GORMIKSettings().GetEnablePinCache());
  // One check box gives two changes, one under "64:" and one under "32:". Comparing the whole
  // difference also catches a value that should not have changed.
  EXPECT_EQ(settingsapplytest::Changes(before, ReadValues(true)),
            (RegistryDump{{"64:PINCACHE", "00000000"}, {"32:PINCACHE", "00000000"}}));
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(SettingsCommandTest, AFailedSaveIsShownAndNothingIsApplied) {
  Start();
  const RegistryDump before = ReadValues(true);
  const std::string config = ConfigPath();
  m_user->last = [&](SettingsDlg &dialog) {
    SetGeneralBox(dialog, "ID_CHECKBOX5", false);
    // A folder where the file was: the new file cannot be put in its place.
    std::filesystem::remove(config);
    std::filesystem::create_directory(config);
    ClickSave(dialog);
  };
  OpenSettings();
  EXPECT_TRUE(m_user->leftOpen) << "the dialog stayed open after the failed Save";
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_TRUE(m_boxes.Boxes()[0].message.StartsWith("The settings could not be saved"));
  EXPECT_FALSE(Frame().SettingsWorker().IsBusy());
  // Time for a stray write to arrive before the registry is compared.
  Pump(200ms);
  EXPECT_EQ(ReadValues(true), before) << "the registry is unchanged";
  std::filesystem::remove(config);
}

TEST_F(SettingsCommandTest, ARefusedRegistryWriteIsShownToTheUser) {
  Start({"--no-admin"});
  m_user->last = [&](SettingsDlg &dialog) {
    SetGeneralBox(dialog, "ID_CHECKBOX5", false);
    ClickSave(dialog);
  };
  OpenSettings();
  EXPECT_FALSE(m_user->leftOpen);
  // The file was saved and the dialog has closed; the refusal comes later from the worker, so the
  // box has to be waited for.
  ASSERT_TRUE(RunUntil([&] { return !m_boxes.Boxes().empty(); }));
  const wxString message = m_boxes.Boxes()[0].message;
  EXPECT_TRUE(message.StartsWith("The settings were saved, but not all of them could be applied"))
      << message;
  EXPECT_NE(message.Find("The PIN cache setting could not be written"), wxNOT_FOUND) << message;
  EXPECT_EQ(m_boxes.Boxes()[0].caption, "TAVLEN");
}

}  // namespace
}  // namespace guitest
