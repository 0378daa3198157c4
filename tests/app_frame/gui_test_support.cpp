/*
 * Runs the real application inside the test process, so that a test can pump its events, read its
 * windows and script the module underneath it. SetUp creates a system root, lets the simulator
 * fill it and opens the module; the test then calls StartApp, and TearDown undoes everything in
 * reverse. No event loop runs by itself: the application advances only while RunUntil, or a helper
 * built on it, dispatches events. The window readers go through Frame(), so they need a started
 * application with a main window.
 */
#include "gui_test_support.h"

#include <dlfcn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include "app/frame/gormik_frame.h"
#include "settings/gormik_settings.h"
#include "token/veld_cryptoki.h"

namespace guitest {

// Each argument is single-quoted for the shell, so "Reader A" arrives as one argument. Standard
// output is dropped, while errors still reach the test log.
bool RunSim(const std::vector<std::string> &arguments) {
  std::string command = "'" VELDA_SIM_PATH "'";
  for (const std::string &argument : arguments) command += " '" + argument + "'";
  command += " >/dev/null";
  const int status = std::system(command.c_str());
  // The value of system() is a wait status, not an exit code: a command ended by a signal fails
  // WIFEXITED and counts as a failure.
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::unique_ptr<VELDACryptoki> TestApp::CreateCryptoki() {
  if (m_moduleName.empty()) return GORMIKApp::CreateCryptoki();
  return std::make_unique<VELDACryptoki>(m_moduleName);
}

wxString TestApp::ResourcesFolder() const { return APP_FRAME_TEST_RESOURCES; }

// The hook runs before a modal dialog is shown. Returning wxID_NONE lets the dialog open; any
// other value becomes the result of ShowModal and nothing appears.
int MessageBoxRecorder::Enter(wxDialog *dialog) {
  auto *box = dynamic_cast<wxMessageDialogBase *>(dialog);
  if (!box) return wxID_NONE;   // the test's own dialogs are shown
  m_boxes.push_back({box->GetTitle(), box->GetMessage(), box->GetMessageDialogStyle()});
  // Planned answers are used up in order, one per box. With wxID_YES planned and two Yes/No boxes,
  // the first gets Yes and the second falls through to No.
  if (!m_answers.empty()) {
    const int answer = m_answers.front();
    m_answers.erase(m_answers.begin());
    return answer;
  }
  return (box->GetMessageDialogStyle() & wxYES_NO) ? wxID_NO : wxID_OK;
}

ModuleControls::ModuleControls() {
  m_handle = ::dlopen("libveldpkcs11.so", RTLD_NOW);
  if (!m_handle) throw std::runtime_error("the simulated module cannot be loaded");
  // The journal records only once enabled, so this happens before a test can start the
  // application.
  Find<decltype(veldsim_journal_enable)>("veldsim_journal_enable")(CK_TRUE);
}

ModuleControls::~ModuleControls() { ::dlclose(m_handle); }

template <typename F>
F *ModuleControls::Find(const char *name) {
  // F is a function type taken with decltype from the control header, so the cast yields a pointer
  // with the declared signature. A missing symbol throws instead of leaving a null pointer to be
  // called.
  auto *function = reinterpret_cast<F *>(::dlsym(m_handle, name));
  if (!function) throw std::runtime_error(std::string("no control ") + name);
  return function;
}

void ModuleControls::InjectFault(const char *function, CK_ULONG count, CK_RV rv) {
  // ASSERT_EQ returns from the enclosing function on failure, which is why this method must stay
  // void.
  ASSERT_EQ(Find<decltype(veldsim_inject_fault)>("veldsim_inject_fault")(function, count, rv),
            CKR_OK);
}

std::vector<std::string> ModuleControls::JournalFunctions() {
  std::vector<std::string> names;
  // The size is read once, so calls journalled during the loop are not included. An entry that
  // cannot be read is skipped.
  const size_t size = Find<decltype(veldsim_journal_size)>("veldsim_journal_size")();
  auto *entryAt = Find<decltype(veldsim_journal_entry_at)>("veldsim_journal_entry_at");
  for (size_t index = 0; index < size; ++index) {
    veldsim_journal_entry entry{};
    if (entryAt(index, &entry) == CKR_OK) names.emplace_back(entry.function);
  }
  return names;
}

CK_ULONG ModuleControls::ConcurrencyViolations() {
  return Find<decltype(veldsim_concurrency_violations)>("veldsim_concurrency_violations")();
}

// The order matters: the simulator needs the root's path. ASSERT_TRUE leaves SetUp early on
// failure, so TearDown must cope with a null m_module.
void AppTest::SetUp() {
  m_root = std::make_unique<TempSystemRoot>();
  ASSERT_TRUE(RunSim({"--root", Root(), "setup"}));
  m_module = std::make_unique<ModuleControls>();
  m_boxes.Register();
}

void AppTest::PrepareSettings(const std::function<void(GORMIKSettings &)> &change) {
  GORMIKSettings settings;
  ASSERT_TRUE(settings.SetInstallCertificate(false));
  if (change) change(settings);
}

bool AppTest::StartApp(TestApp *app) {
  m_app = app;
  // The instance is set before wxEntryStart so that the toolkit uses this object instead of
  // creating an application of its own.
  wxApp::SetInstance(app);
  static char name[] = "app_frame_tests";
  static char *argv[] = {name, nullptr};
  int argc = 1;
  m_started = wxEntryStart(argc, argv);
  if (!m_started) throw std::runtime_error("the toolkit cannot start (no display?)");
  // wxEntryStart does not enter a main loop. This one is made active by hand before OnInit, so
  // that code run from there finds a current loop.
  m_loop = std::make_unique<wxGUIEventLoop>();
  wxEventLoopBase::SetActive(m_loop.get());
  m_initialized = app->CallOnInit();
  return m_initialized;
}

void AppTest::ExitApp() {
  // Lets a test end the application itself; the second call, from TearDown, then does nothing.
  if (!m_started) return;
  // Destroy on a top-level window only queues the deletion. The idle processing in RunUntil
  // carries it out, so the loop must still exist here.
  for (wxWindow *window : wxTopLevelWindows) window->Destroy();
  RunUntil([] { return wxTopLevelWindows.empty(); });
  // As in the toolkit's own entry function, OnExit runs only when OnInit succeeded. It comes
  // before wxEntryCleanup, which deletes the application object.
  if (m_initialized) m_app->OnExit();
  wxEventLoopBase::SetActive(nullptr);
  m_loop.reset();
  wxEntryCleanup();
  m_started = m_initialized = false;
  m_app = nullptr;
}

// The application ends first, while the message box hook, the module and the root it may use are
// still there.
void AppTest::TearDown() {
  ExitApp();
  m_boxes.Unregister();
  m_module.reset();
  m_root.reset();
}

GORMIKFrame &AppTest::Frame() {
  GORMIKFrame *frame = m_app ? m_app->MainFrame() : nullptr;
  if (!frame) throw std::runtime_error("no main window");
  return *frame;
}

bool AppTest::RunUntil(const std::function<bool()> &condition,
                       std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Waits at most 10 ms for an event, so conditions that change without one, such as elapsed
    // time, are still noticed. Pending events and idle work are handled explicitly because no
    // running loop does it.
    m_loop->DispatchTimeout(10);
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
  return true;
}

void AppTest::Pump(std::chrono::milliseconds duration) {
  const auto end = std::chrono::steady_clock::now() + duration;
  // The extra second keeps the timeout from expiring before the condition, which becomes true at
  // `end`.
  RunUntil([end] { return std::chrono::steady_clock::now() >= end; }, duration + 1s);
}

void AppTest::RunInLoop(const std::function<void()> &work, std::chrono::milliseconds timeout) {
  // A timer, not a queued call: the work may open modal loops, and queued calls must
  // reach the windows inside them.
  bool done = false;
  wxTimer start;
  start.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    work();
    done = true;
  });
  start.StartOnce(1);
  ASSERT_TRUE(RunUntil([&] { return done; }, timeout));
}

std::vector<wxString> AppTest::TreeRows() {
  auto *tree = wxDynamicCast(wxWindow::FindWindowByName("ID_TRE_SLOT_LIST", &Frame()), wxTreeCtrl);
  std::vector<wxString> rows;
  wxTreeItemIdValue cookie;
  // Walks only the direct children of the root item; the cookie carries the position from one call
  // to the next.
  for (wxTreeItemId item = tree->GetFirstChild(tree->GetRootItem(), cookie); item.IsOk();
       item = tree->GetNextChild(tree->GetRootItem(), cookie)) {
    rows.push_back(tree->GetItemText(item));
  }
  return rows;
}

wxString AppTest::StatusText() { return Frame().StatusBar()->GetStatusText(1); }

void AppTest::SelectSlot(int index) {
  auto *tree = wxDynamicCast(wxWindow::FindWindowByName("ID_TRE_SLOT_LIST", &Frame()), wxTreeCtrl);
  // The index refers to the frame's slot records, not to tree rows, and must be in range because
  // it is not checked.
  tree->SelectItem(Frame().SlotItems()[index].itemId);
}

std::vector<std::pair<wxString, wxString>> AppTest::DetailsRows() {
  std::vector<std::pair<wxString, wxString>> rows;
  auto *list = wxDynamicCast(wxWindow::FindWindowByName("ID_LST_SLOT_TOKEN_INFO", &Frame()),
                             wxListCtrl);
  for (long row = 0; row < list->GetItemCount(); ++row) {
    rows.emplace_back(list->GetItemText(row, 0), list->GetItemText(row, 1));
  }
  return rows;
}

}  // namespace guitest
