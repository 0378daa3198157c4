// Start-up and shut-down of the application object.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <wx/menu.h>
#include <wx/msgdlg.h>

#include "app/cert_prop/cert_prop_control.h"
#include "app/frame/gormik_frame.h"
#include "gui_test_support.h"
#include "settings/gormik_settings.h"
#include "token/test_log.h"

namespace guitest {
namespace {

// A file that cannot be opened gives an empty string, so callers can poll for text in a file that
// does not exist yet.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Contains(const std::vector<std::string> &names, const std::string &name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

using StartupTest = AppTest;

// PrepareSettings is left out here on purpose: the configuration file has to come from the start
// itself.
TEST_F(StartupTest, FreshRootCreatesTheConfigurationAndShowsTheWindow) {
  ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
  ASSERT_TRUE(StartApp());
  EXPECT_TRUE(std::filesystem::exists(ConfigPath()));
  ASSERT_EQ(wxTheApp->GetTopWindow(), &Frame());
  EXPECT_TRUE(Frame().IsShown());
  EXPECT_EQ(Frame().GetTitle(), "TAVLEN");
  EXPECT_TRUE(m_boxes.Boxes().empty());

  // The first poll always rebuilds.
  EXPECT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  // A hidden button is still found by its name, so IsShown tells whether it is offered.
  EXPECT_FALSE(wxWindow::FindWindowByName("ID_BTN_INITIALIZE_TOKEN", &Frame())->IsShown());
  EXPECT_FALSE(wxWindow::FindWindowByName("ID_BTN_CHANGE_SO_PIN", &Frame())->IsShown());
  EXPECT_TRUE(wxWindow::FindWindowByName("ID_BTN_LOGIN", &Frame())->IsShown());

  // The tests' resources hold a Spanish catalogue only: the other two are not offered.
  wxMenuBar *menus = Frame().GetMenuBar();
  EXPECT_TRUE(menus->FindItem(GORMIKFrame::ID_MNU_SETTINGS));
  EXPECT_TRUE(menus->IsChecked(GORMIKFrame::ID_MNU_ENGLISH));
  EXPECT_TRUE(menus->FindItem(GORMIKFrame::ID_MNU_SPANISH));
  EXPECT_FALSE(menus->FindItem(GORMIKFrame::ID_MNU_PORTUGUESE));
  EXPECT_FALSE(menus->FindItem(GORMIKFrame::ID_MNU_BULGARIAN));

  // Installation is on by default: the propagation program was started. Ask it to end.
  const std::string journal = Root() + "/devices/ondrel.log";
  // The flag is raised after the journal says "ready", and the test then waits for "exit", so that
  // the propagation program is not left running behind it.
  EXPECT_TRUE(RunUntil([&] { return ReadFile(journal).find("ready") != std::string::npos; }));
  SetKVSNFlag(0x11000000);
  EXPECT_TRUE(RunUntil([&] { return ReadFile(journal).find("exit") != std::string::npos; }));
}

// One way for the start to fail, with the text of the box it must show.
struct StartFailure {
  const char *name;
  const char *module;       // empty: the simulated module
  const char *faultyCall;   // made to fail once, or null
  const char *text;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const StartFailure &failure, std::ostream *os) { *os << failure.name; }

class StartFailureTest : public AppTest, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(StartFailureTest, ShowsItsBoxEndsAndNeverFinalizes) {
  const StartFailure &failure = GetParam();
  // Injected before StartApp, because the call that has to fail is made during the start.
  if (failure.faultyCall) m_module->InjectFault(failure.faultyCall, 1, CKR_GENERAL_ERROR);
  theTestLog.SetEnabled(true);
  EXPECT_FALSE(StartApp(new TestApp(failure.module)));
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].caption, "TAVLEN");
  EXPECT_EQ(m_boxes.Boxes()[0].message, failure.text);
  EXPECT_TRUE(m_boxes.Boxes()[0].style & wxICON_ERROR);
  EXPECT_TRUE(wxTopLevelWindows.empty());
  EXPECT_FALSE(std::filesystem::exists(ConfigPath()));   // the store comes later

  const std::string trace = ReadFile(theTestLog.Path());
  theTestLog.SetEnabled(false);
  // The failed start still releases what it had created. Finalize must be missing from both
  // records: the program's log shows that it was not asked for, the module's journal that it did
  // not arrive.
  EXPECT_NE(trace.find("\t\t>> delete m_instChecker"), std::string::npos);
  EXPECT_NE(trace.find("\t\t>> delete m_pCryptoki"), std::string::npos);
  EXPECT_EQ(trace.find("VELDACryptoki::Finalize"), std::string::npos);
  EXPECT_FALSE(Contains(m_module->JournalFunctions(), "C_Finalize"));
}

// The last argument turns the name into the test's suffix, as in
// `Cases/StartFailureTest.ShowsItsBoxEndsAndNeverFinalizes/ModuleMissing`, so names must consist
// of letters, digits and underscores and be unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailureTest,
    ::testing::Values(
        StartFailure{"ModuleMissing", "missing.dll", nullptr,
                     "Unable to start application. Cryptoki library has not been loaded."},
        StartFailure{"InitializeFails", "", "C_Initialize",
                     "Failed to obtain entry points of Cryptoki library functions."}),
    [](const ::testing::TestParamInfo<StartFailure> &info) { return info.param.name; });

// A FIFO in place of the device state: the start does not hang on it. The module cannot
// start without its state, which the program tells and ends, as for any failed start.
TEST_F(StartupTest, AFifoInPlaceOfTheDeviceStateEndsTheStartWithAMessage) {
  // Adding a reader makes the state file, which the unlink below needs.
  ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
  const std::string stateFile = Root() + "/devices/state.json";
  ASSERT_EQ(::unlink(stateFile.c_str()), 0);
  // A plain blocking open of a FIFO for reading waits until a writer comes, and here none does.
  ASSERT_EQ(::mkfifo(stateFile.c_str(), 0600), 0);
  PrepareSettings();
  EXPECT_FALSE(StartApp());
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].message, "Failed to obtain entry points of Cryptoki library functions.");
}

TEST_F(StartupTest, ExitFinalizesTheModule) {
  PrepareSettings();
  ASSERT_TRUE(StartApp());
  ExitApp();
  const std::vector<std::string> calls = m_module->JournalFunctions();
  // back() on an empty vector is undefined, so the test has to stop here if there were no calls.
  ASSERT_FALSE(calls.empty());
  // Being last also means that no module call came after it.
  EXPECT_EQ(calls.back(), "C_Finalize");
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

// Each line is found after the one before it.
bool InOrder(const std::string &trace, const std::vector<std::string> &lines) {
  // The search goes on behind the last match, so a line listed twice must occur twice: in "a b a",
  // {"a", "a"} is found at 0 and 4, while {"b", "b"} fails. Other text may stand in between.
  std::size_t at = 0;
  for (const std::string &line : lines) {
    at = trace.find(line, at);
    if (at == std::string::npos) {
      ADD_FAILURE() << "missing or out of order: " << line;
      return false;
    }
    at += line.size();
  }
  return true;
}

TEST_F(StartupTest, StartAndExitRunInTheirOrder) {
  ASSERT_TRUE(RunSim({"--root", Root(), "add-reader", "Reader A"}));
  PrepareSettings();
  theTestLog.SetEnabled(true);
  ASSERT_TRUE(StartApp());
  // Once the reader is shown a poll has reached the module, so the journal holds the C_GetSlotList
  // looked for below.
  ASSERT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  ExitApp();
  const std::string trace = ReadFile(theTestLog.Path());
  theTestLog.SetEnabled(false);

  EXPECT_TRUE(InOrder(trace, {"\n\n" + std::string(52, '-') + "\nGORMIK is running...",
                              "GORMIKApp::OnInit() - Check system setup...",
                              "GORMIKApp::OnInit() - Check available translations...",
                              "\t\t>>ES is available",
                              "GORMIKApp::OnInit() - Initialize Cryptoki...",
                              "GORMIKApp::OnExit() - Exiting Application...",
                              "\t\t>> delete m_pSettings", "\t\t>> delete m_instChecker",
                              "\t\t>> delete m_locLanguage", "\t\t>> delete m_pCryptoki",
                              "GORMIK is terminated!"}));
  // The poller only starts once the module is initialised, and is gone before C_Finalize.
  const std::vector<std::string> calls = m_module->JournalFunctions();
  const auto initialize = std::find(calls.begin(), calls.end(), "C_Initialize");
  const auto firstCount = std::find(calls.begin(), calls.end(), "C_GetSlotList");
  ASSERT_NE(initialize, calls.end());
  // Without this check a missing C_GetSlotList would pass, since end() compares greater than any
  // position found.
  ASSERT_NE(firstCount, calls.end());
  EXPECT_LT(initialize, firstCount);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "C_Finalize"), 1);
  EXPECT_EQ(m_module->ConcurrencyViolations(), 0u);
}

TEST_F(StartupTest, FailedFinalizeIsShownAndExitGoesOn) {
  PrepareSettings();
  ASSERT_TRUE(StartApp());
  m_module->InjectFault("C_Finalize", 1, CKR_DEVICE_ERROR);
  ExitApp();
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  // CKR_DEVICE_ERROR is 0x30, shown as eight hexadecimal digits.
  EXPECT_EQ(m_boxes.Boxes()[0].message, "Initialize rv = 00000030");
  EXPECT_EQ(m_boxes.Boxes()[0].caption, wxMessageBoxCaptionStr);
}

TEST_F(StartupTest, CloseAsksFirstWhenConfigured) {
  PrepareSettings();   // BoolAskOnExit is on by default
  ASSERT_TRUE(StartApp());
  // The answer is planned first, because the question is asked inside Close.
  m_boxes.PlanAnswer(wxID_NO);
  Frame().Close();
  // Lets a deletion that was wrongly scheduled take place before the frame is checked.
  Pump(200ms);
  ASSERT_EQ(m_boxes.Boxes().size(), 1u);
  EXPECT_EQ(m_boxes.Boxes()[0].message,
            "Some security features might not be available when this application is closed. "
            "Do you still want to continue?");
  EXPECT_TRUE(m_boxes.Boxes()[0].style & wxYES_NO);
  EXPECT_FALSE(Frame().IsBeingDeleted());

  m_boxes.PlanAnswer(wxID_YES);
  Frame().Close();
  EXPECT_EQ(m_boxes.Boxes().size(), 2u);   // asked again
  // wxWidgets destroys a closed frame later, from the event loop, so its end has to be waited for.
  EXPECT_TRUE(RunUntil([] { return wxTopLevelWindows.empty(); }));
}

TEST_F(StartupTest, CloseWithoutQuestionWhenNotConfigured) {
  // ASSERT_TRUE returns from the function it stands in, here the lambda, which must therefore
  // return void.
  PrepareSettings([](GORMIKSettings &settings) { ASSERT_TRUE(settings.SetAskOnExit(false)); });
  ASSERT_TRUE(StartApp());
  Frame().Close();
  EXPECT_TRUE(RunUntil([] { return wxTopLevelWindows.empty(); }));
  EXPECT_TRUE(m_boxes.Boxes().empty());
}

}  // namespace
}  // namespace guitest
