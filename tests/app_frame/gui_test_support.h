// Support for the main window's tests: a fresh system root with simulated readers, the
// application started in this process, an event pump with a timeout, message boxes
// answered without showing them, and the test controls of the loaded module.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <veldpkcs11/veldsim_control.h>
#include <wx/evtloop.h>
#include <wx/modalhook.h>
#include <wx/string.h>

#include "app/frame/gormik_app.h"
#include "tests/token/system_root_test.h"

class GORMIKFrame;
class GORMIKSettings;
class VELDACryptoki;

namespace guitest {

using namespace std::chrono_literals;

// velda-sim with the test's root; true when it exited with 0.
bool RunSim(const std::vector<std::string> &arguments);

// The application as the program runs it, with the catalogues of the tests and, when
// given, another module.
class TestApp : public GORMIKApp {
 public:
  explicit TestApp(std::string moduleName = {}) : m_moduleName(std::move(moduleName)) {}

 protected:
  std::unique_ptr<VELDACryptoki> CreateCryptoki() override;
  wxString ResourcesFolder() const override;

 private:
  std::string m_moduleName;
};

// Records every message box and answers it at once with the next planned answer (wxID_YES,
// wxID_NO, ...); without a plan Yes/No boxes get No and the others OK.
class MessageBoxRecorder : public wxModalDialogHook {
 public:
  struct Box {
    wxString caption;
    wxString message;
    long style = 0;
  };

  void PlanAnswer(int answer) { m_answers.push_back(answer); }
  const std::vector<Box> &Boxes() const { return m_boxes; }

 protected:
  int Enter(wxDialog *dialog) override;

 private:
  std::vector<int> m_answers;
  std::vector<Box> m_boxes;
};

// The module that the application loads, opened once more by the test so that its
// controls and journal stay reachable after the application unloaded it.
class ModuleControls {
 public:
  ModuleControls();
  ~ModuleControls();
  ModuleControls(const ModuleControls &) = delete;
  ModuleControls &operator=(const ModuleControls &) = delete;

  void InjectFault(const char *function, CK_ULONG count, CK_RV rv);
  // The functions called, oldest first.
  std::vector<std::string> JournalFunctions();
  CK_ULONG ConcurrencyViolations();

 private:
  template <typename F>
  F *Find(const char *name);
  void *m_handle = nullptr;
};

// A root with the simulated machine set up; the application is started by each test.
class AppTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::string &Root() const { return m_root->path(); }
  std::string ConfigPath() const { return Root() + "/Windows/Temp/TAVLEN/TAVLEN.CFG"; }
  // Writes the configuration before the start; certificate installation off, so that no
  // propagation program outlives the test.
  void PrepareSettings(const std::function<void(GORMIKSettings &)> &change = {});

  // Starts the toolkit and runs OnInit; the result of OnInit.
  bool StartApp(TestApp *app = new TestApp());
  // Destroys the windows and ends the application as the end of the event loop does.
  void ExitApp();
  GORMIKApp &App() { return *m_app; }
  GORMIKFrame &Frame();

  // Pumps events until the condition holds; false after the timeout.
  bool RunUntil(const std::function<bool()> &condition,
                std::chrono::milliseconds timeout = 5s);
  void Pump(std::chrono::milliseconds duration);
  // Runs `work` from the event loop (a modal dialog in it runs its own loop) and waits.
  void RunInLoop(const std::function<void()> &work, std::chrono::milliseconds timeout = 10s);

  // The tree's rows, as the user reads them.
  std::vector<wxString> TreeRows();
  bool TreeShows(const std::vector<wxString> &rows) { return TreeRows() == rows; }
  wxString StatusText();
  // Selects the row of the slot record `index`, as a click does.
  void SelectSlot(int index);
  std::vector<std::pair<wxString, wxString>> DetailsRows();

  MessageBoxRecorder m_boxes;
  std::unique_ptr<ModuleControls> m_module;

 private:
  std::unique_ptr<TempSystemRoot> m_root;
  std::unique_ptr<wxGUIEventLoop> m_loop;
  GORMIKApp *m_app = nullptr;   // the toolkit deletes it
  bool m_started = false;
  bool m_initialized = false;
};

}  // namespace guitest
