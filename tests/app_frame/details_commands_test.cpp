// File, Save Details and Help, Help Topics as the user reaches them, and the main window's
// tray menu and status tooltip around modal dialogs and long texts.
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <wx/statusbr.h>
#include <wx/timer.h>

#include "app/frame/gormik_frame.h"
#include "app/widgets/about_dlg.h"
#include "gui_test_support.h"
#include "platform/file_mode.h"
#include "platform/program_path.h"

namespace guitest {
namespace {

// Whether text holds at `at` a string of this shape: A an upper-case letter, a a lower-case
// one, 9 a digit, _ a digit or a blank; any other character stands for itself.
bool HasShape(const std::string &text, std::size_t at, const std::string &shape) {
  if (text.size() < at + shape.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[at + i]);
    const bool fits = shape[i] == 'A'   ? std::isupper(c)
                      : shape[i] == 'a' ? std::islower(c)
                      : shape[i] == '9' ? std::isdigit(c)
                      : shape[i] == '_' ? (std::isdigit(c) || c == ' ')
                                        : c == static_cast<unsigned char>(shape[i]);
    if (!fits) return false;
  }
  return true;
}

class DetailsCommands : public AppTest {
 protected:
  void StartWithToken() {
    ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
    ASSERT_TRUE(RunSim({"--root", Root(), "insert", "Reader A", "--label", "SAVED TOKEN",
                        "--serial", "VT00000042"}));
    PrepareSettings();
    ASSERT_TRUE(StartApp());
    ASSERT_TRUE(RunUntil([&] { return TreeRows().size() == 1; }));
    SelectSlot(0);
  }
  void Menu(long id) {
    RunInLoop([&] {
      wxCommandEvent menu(wxEVT_MENU, id);
      Frame().ProcessWindowEvent(menu);
    });
  }
  // A stand-in for the desktop's opener, first on the PATH until the test ends, that notes
  // what it was asked to open in the file whose path it gives back.
  std::string UseStandInOpener() {
    const std::string bin = Root() + "/bin";
    std::filesystem::create_directories(bin);
    const std::string opened = Root() + "/opened.txt";
    for (const char *name : {"xdg-open", "sensible-browser", "x-www-browser"}) {
      std::ofstream(bin + "/" + name) << "#!/bin/sh\necho \"$@\" >> '" << opened << "'\n";
      std::filesystem::permissions(bin + "/" + name, std::filesystem::perms::owner_all);
    }
    m_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin + ":" + *m_path).c_str(), 1);
    unsetenv("BROWSER");
    return opened;
  }
  void TearDown() override {
    if (m_path) setenv("PATH", m_path->c_str(), 1);
    AppTest::TearDown();
  }
  static std::string Read(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

 private:
  std::optional<std::string> m_path;
};

TEST_F(DetailsCommands, SaveDetailsWritesTheListAsShown) {
  StartWithToken();
  const std::string path = Root() + "/SlotTokenInfo.txt";
  Frame().SetSavePathChooser([&] {
    // The tray offers nothing while the file is being chosen.
    EXPECT_FALSE(Frame().IsTrayMenuEnabled());
    return wxString::FromUTF8(path);
  });
  Menu(GORMIKFrame::ID_MNU_SAVE_DETAILS);
  EXPECT_EQ(StatusText(), "Slot and token information was saved successfully.");
  EXPECT_TRUE(Frame().IsTrayMenuEnabled());

  std::string expected;
  for (const auto &[label, value] : DetailsRows()) {
    const std::size_t length = label.length();
    expected += (label + (length <= 8 ? "\t\t\t" : length <= 15 ? "\t\t" : "\t") + value).utf8_string() + "\r\n";
  }
  const std::string text = Read(path);
  const std::string rule(56, '=');
  const std::string before = rule + "\r\nTAVLEN Log created at ";
  const std::string dateShape = "Aaa Aaa _9 99:99:99 9999";  // as ctime writes it
  const std::string after = "\r\n" + rule + "\r\n\r\n";
  ASSERT_EQ(text.compare(0, before.size(), before), 0) << text;
  ASSERT_TRUE(HasShape(text, before.size(), dateShape)) << text;
  const std::size_t body = before.size() + dateShape.size();
  ASSERT_EQ(text.compare(body, after.size(), after), 0) << text;
  EXPECT_EQ(text.substr(body + after.size()), expected);
  EXPECT_NE(text.find("Token Serial Number\tVT00000042\r\n"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, platform::CreationMode(0666));
  EXPECT_EQ(platform::CreationMode(0666), 0666 & ~platform::CurrentUmask());
}

TEST_F(DetailsCommands, SaveDetailsReportsAFolderThatCannotBeWritten) {
  StartWithToken();
  const std::string path = Root() + "/no such folder/SlotTokenInfo.txt";
  Frame().SetSavePathChooser([&] { return wxString::FromUTF8(path); });
  Menu(GORMIKFrame::ID_MNU_SAVE_DETAILS);
  EXPECT_EQ(StatusText(), "Failed to save slot and token information.");
  EXPECT_FALSE(std::filesystem::exists(path));

  // An empty path means the user cancelled, which has its own status text and is not reported as a
  // failure.
  Frame().SetSavePathChooser([] { return wxString(); });
  Menu(GORMIKFrame::ID_MNU_SAVE_DETAILS);
  EXPECT_EQ(StatusText(), "Slot and token information was not saved because the operation was cancelled.");
}

TEST_F(DetailsCommands, HelpTopicsOpensTheHelpFileInTheBrowser) {
  const std::string opened = UseStandInOpener();
  StartWithToken();
  ASSERT_TRUE(std::filesystem::exists(platform::ProgramFolder() + "/TAVLEN-EN.html"));
  Menu(GORMIKFrame::ID_MNU_HELP_TOPICS);
  // The opener's shell creates the file before its echo writes the line.
  EXPECT_TRUE(RunUntil([&] { return Read(opened).find('\n') != std::string::npos; }, std::chrono::seconds(10)));
  EXPECT_NE(Read(opened).find("TAVLEN-EN.html"), std::string::npos) << Read(opened);
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

TEST_F(DetailsCommands, HelpTopicsWithoutTheHelpFileSaysSoAndOpensNothing) {
  const std::filesystem::path folder = platform::ProgramFolder();
  const std::filesystem::path self = platform::ProgramPath();
  if (std::filesystem::exists(folder / "TAVLEN-EN.html")) {
    // The help file lies beside the real executable, which every test shares: the check runs
    // in a copy of this program in a folder of its own, with everything else linked in.
    const std::filesystem::path copy = Root() + "/program";
    std::filesystem::create_directories(copy);
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
      const auto name = entry.path().filename();
      if (name != "TAVLEN-EN.html" && name != self.filename()) {
        std::filesystem::create_symlink(entry.path(), copy / name);
      }
    }
    std::filesystem::copy_file(self, copy / self.filename());
    const std::string log = Root() + "/copy.log";
    const std::string command = "'" + (copy / self.filename()).string() +
                                "' --gtest_filter=DetailsCommands.HelpTopicsWithoutTheHelpFileSaysSoAndOpensNothing > '" +
                                log + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << Read(log);
    EXPECT_NE(Read(log).find("[  PASSED  ] 1 test."), std::string::npos) << Read(log);
    return;
  }
  const std::string opened = UseStandInOpener();
  StartWithToken();
  Menu(GORMIKFrame::ID_MNU_HELP_TOPICS);
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  const MessageBoxRecorder::Box &box = m_boxes.Boxes()[0];
  EXPECT_EQ(box.caption, "TAVLEN");
  EXPECT_EQ(box.message, "Unable to locate the Help file for this application.");
  EXPECT_EQ(box.style & (wxOK | wxCANCEL | wxYES_NO | wxICON_MASK), wxOK | wxICON_ERROR);
  // A browser started anyway would have written its line by now.
  Pump(std::chrono::milliseconds(500));
  EXPECT_FALSE(std::filesystem::exists(opened));
}

TEST_F(DetailsCommands, TheTrayMenuIsEmptyWhileAModalDialogRuns) {
  StartWithToken();
  // Starts as true so that the test fails if the timer never finds the dialog.
  bool during = true;
  wxTimer look;
  // Menu() does not return while the dialog is modal, so a timer firing inside the dialog's own
  // event loop has to look at the tray and then end the dialog.
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    auto *about = wxDynamicCast(wxGetActiveWindow(), wxDialog);
    // The active window may be null or not the modal dialog, so all top-level windows are
    // searched. If none is modal yet, the handler returns and tries again 20 ms later.
    for (wxWindow *window : wxTopLevelWindows) {
      auto *dialog = wxDynamicCast(window, wxDialog);
      if (dialog && dialog->IsModal()) about = dialog;
    }
    if (!about || !about->IsModal()) return;
    look.Stop();
    during = Frame().IsTrayMenuEnabled();
    about->EndModal(wxID_OK);
  });
  look.Start(20);
  Menu(GORMIKFrame::ID_MNU_ABOUT);
  EXPECT_FALSE(during);
  EXPECT_TRUE(Frame().IsTrayMenuEnabled());
}

TEST_F(DetailsCommands, TheStatusTooltipHoldsTheWholeText) {
  StartWithToken();
  const wxString text = "A status text far longer than the status bar of the main window can show at "
                        "once, ending in Token has been automatically logged out.";
  Frame().SetStatus(text);
  EXPECT_EQ(Frame().StatusBar()->GetToolTipText(), text);
  // An empty status must clear the tooltip too, or the old text would linger.
  Frame().SetStatus(wxEmptyString);
  EXPECT_EQ(Frame().StatusBar()->GetToolTipText(), "");
}

}  // namespace
}  // namespace guitest
