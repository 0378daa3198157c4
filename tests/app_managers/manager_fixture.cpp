/*
 * Drives the program's modal windows from inside their own event loops, since the call that opens
 * one does not return until it closes. Timers look for a dialog by its id, wait until it is modal
 * and then act on it, while a modal hook answers message boxes before they appear. A test plans
 * its answers and password steps ahead of the action that needs them; they are used up in order,
 * and TearDown reports what is left over. Changes to the token from outside go through the
 * simulator command.
 */
#include "manager_fixture.h"

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include <simtoken/objects.h>

#include "app/dialogs/login_dlg.h"
#include "app/dialogs/message_box_dlg.h"
#include "app/frame/gormik_frame.h"
#include "tests/app_dialogs/dialog_test_support.h"

namespace managertest {

wxString OneLine(wxString text) {
  text.Replace("\n", " ");
  return text;
}

int BoxAnswerer::Enter(wxDialog *dialog) {
  // wxID_NONE tells wxWidgets to show the dialog as usual, so other dialogs, and a message box
  // with no planned answer, really open.
  if (!dialog || dialog->GetName() != MessageBoxDlg::kWindowName || m_answers.empty()) return wxID_NONE;
  // Copied and removed before meanwhile runs, so that callback may plan further answers without
  // disturbing the one in use.
  const Answer answer = m_answers.front();
  m_answers.erase(m_answers.begin());
  if (answer.meanwhile) answer.meanwhile();
  wxString message;
  // A std::function because the lambda has to call itself for nested windows. Each static text is
  // closed by a bar: texts "A" and "B" give "A|B|".
  std::function<void(wxWindow &)> collect = [&](wxWindow &window) {
    for (wxWindow *child : window.GetChildren()) {
      if (auto *text = wxDynamicCast(child, wxStaticText)) message += text->GetLabel() + "|";
      collect(*child);
    }
  };
  collect(*dialog);
  m_messages.push_back(message);
  // The box's own results for its two buttons; it is not shown.
  return answer.yes ? wxID_OK : wxID_NO;
}

PasswordAnswerer::PasswordAnswerer() {
  m_look.Bind(wxEVT_TIMER, [this](wxTimerEvent &) { Look(); });
  m_look.Start(20);
}

void PasswordAnswerer::Type(const wxString &password) {
  m_steps.push_back([password](wxDialog &dialog) {
    wxTextCtrl &field = dialogtest::Field(dialog, "ID_TXT_PIN");
    field.Clear();
    dialogtest::Type(field, password);
    dialogtest::Click(dialog, "ID_BTN_LEFT");
  });
}

void PasswordAnswerer::Cancel() {
  m_steps.push_back([](wxDialog &dialog) { dialogtest::Click(dialog, "ID_BTN_RIGHT"); });
}

void PasswordAnswerer::Look() {
  auto *dialog = dynamic_cast<wxDialog *>(wxWindow::FindWindowById(LogInDlg::kPasswordId));
  if (!dialog || !dialog->IsModal() || m_steps.empty()) return;
  // Recorded before the step acts, so the second entry shows the dialog as the first step left it.
  m_seen.push_back({dialog->GetTitle(), wxWindow::FindWindowByName("ID_LBL_HEADER", dialog)->GetLabel(),
                    dialogtest::StatusOf(*dialog)});
  // Taken off the queue before it runs: if its click starts another event loop, a tick in there
  // finds the next step, not this one again.
  auto step = std::move(m_steps.front());
  m_steps.pop_front();
  step(*dialog);
}

void ManagerTest::SetUp() {
  WorkflowTest::SetUp();
  m_answers.Register();
}

PasswordAnswerer &ManagerTest::Password() {
  if (!m_password) m_password = std::make_unique<PasswordAnswerer>();
  return *m_password;
}

void ManagerTest::TearDown() {
  // The timer's handler uses this fixture, so it goes before anything else is taken down.
  m_pull.reset();
  m_answers.Unregister();
  EXPECT_EQ(m_answers.Unanswered(), 0u) << "planned answers that no box took";
  if (m_password) {
    EXPECT_EQ(m_password->Unanswered(), 0u) << "planned password steps that no dialog took";
    m_password.reset();
  }
  WorkflowTest::TearDown();
}

void ManagerTest::Sim(const std::string &command, const std::vector<std::string> &arguments) {
  std::vector<std::string> words{"--root", Root(), command, "Reader A"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  // A fatal failure leaves only this function; the caller carries on unless it checks
  // HasFatalFailure, as StartLoggedIn does after Start.
  ASSERT_TRUE(guitest::RunSim(words)) << command;
}

void ManagerTest::StartLoggedIn() {
  Start();
  if (HasFatalFailure()) return;
  LogInFirst();
}

void ManagerTest::OpenCertificateManager(
    const std::function<void(CertificateManagerDlg &)> &inside) {
  OpenManagerWindow(GORMIKFrame::ID_MNU_CERTIFICATE_MANAGER, CertificateManagerDlg::kWindowId,
                    [&](wxDialog &dialog) {
                      auto *manager = dynamic_cast<CertificateManagerDlg *>(&dialog);
                      ASSERT_NE(manager, nullptr);
                      inside(*manager);
                    });
}

void ManagerTest::OpenDataObjectManager(
    const std::function<void(DataObjectManagerDlg &)> &inside) {
  OpenManagerWindow(GORMIKFrame::ID_MNU_DATA_OBJECT_MANAGER, DataObjectManagerDlg::kWindowId,
                    [&](wxDialog &dialog) {
                      auto *manager = dynamic_cast<DataObjectManagerDlg *>(&dialog);
                      ASSERT_NE(manager, nullptr);
                      inside(*manager);
                    });
}

void ManagerTest::OpenSecretKeyManager(
    const std::function<void(SecretKeyManagerDlg &)> &inside) {
  OpenManagerWindow(GORMIKFrame::ID_MNU_SECRET_KEY_MANAGER, SecretKeyManagerDlg::kWindowId,
                    [&](wxDialog &dialog) {
                      auto *manager = dynamic_cast<SecretKeyManagerDlg *>(&dialog);
                      ASSERT_NE(manager, nullptr);
                      inside(*manager);
                    });
}

void ManagerTest::OpenManagerWindow(long menuId, wxWindowID windowId,
                                    const std::function<void(wxDialog &)> &inside) {
  UseRealDialogs();
  // Waits for the manager's own modal loop, then plays the user's part inside it.
  bool played = false;
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    auto *manager = dynamic_cast<wxDialog *>(wxWindow::FindWindowById(windowId));
    // The window may exist before its modal loop runs, and acting then would be too early. The
    // played flag keeps a later tick from running the test's part twice.
    if (played || !manager || !manager->IsModal()) return;
    played = true;
    look.Stop();
    inside(*manager);
    // If inside made the manager end itself, no close event is sent. The pointer still holds,
    // because ShowModal cannot return before this handler does.
    if (manager->IsModal()) {
      wxCloseEvent close(wxEVT_CLOSE_WINDOW, manager->GetId());
      close.SetEventObject(manager);
      close.SetCanVeto(true);
      manager->ProcessWindowEvent(close);
    }
  });
  // Must start before the menu command, whose handler blocks in the manager's modal loop; from
  // then on only events such as this timer's get through.
  look.Start(20);
  RunInLoop([this, menuId] {
    wxCommandEvent menu(wxEVT_MENU, static_cast<int>(menuId));
    Frame().ProcessWindowEvent(menu);
  }, std::chrono::seconds(60));
  look.Stop();
  EXPECT_TRUE(played) << "the manager never ran";
  EXPECT_FALSE(Frame().IsPollingPaused()) << "the manager left polling paused";
}

std::vector<std::string> ManagerTest::Rows(const CertificateManagerDlg &manager) {
  const wxTreeCtrl &tree = manager.Tree();
  std::vector<std::string> rows;
  wxTreeItemIdValue cookie;
  const wxTreeItemId root = tree.GetRootItem();
  for (wxTreeItemId item = tree.GetFirstChild(root, cookie); item.IsOk();
       item = tree.GetNextChild(root, cookie)) {
    rows.push_back(tree.GetItemText(item).utf8_string());
    // Each enumeration needs its own cookie; sharing the outer one would lose the place among the
    // top-level rows.
    wxTreeItemIdValue inner;
    for (wxTreeItemId child = tree.GetFirstChild(item, inner); child.IsOk();
         child = tree.GetNextChild(item, inner)) {
      rows.push_back("  " + tree.GetItemText(child).utf8_string());
    }
  }
  return rows;
}

void ManagerTest::Click(wxWindow &manager, const char *buttonName) {
  auto *button = wxDynamicCast(wxWindow::FindWindowByName(buttonName, &manager), wxButton);
  ASSERT_NE(button, nullptr) << buttonName;
  wxCommandEvent click(wxEVT_BUTTON, button->GetId());
  click.SetEventObject(button);
  // Handled synchronously, so a dialog the handler opens runs within this call and its answers
  // must be planned beforehand. The button's enabled state is not checked here.
  button->ProcessWindowEvent(click);
}

void ManagerTest::SelectRow(CertificateManagerDlg &manager, int position) {
  wxTreeCtrl &tree = manager.Tree();
  wxTreeItemIdValue cookie;
  wxTreeItemId item = tree.GetFirstChild(tree.GetRootItem(), cookie);
  // Position counts from 0: for 2 the loop steps twice from the first row. It stops early at the
  // end of the rows, and the assertion then fails.
  for (int i = 0; i < position && item.IsOk(); ++i) item = tree.GetNextChild(tree.GetRootItem(), cookie);
  ASSERT_TRUE(item.IsOk()) << "no row " << position;
  tree.SelectItem(item);
}

bool ManagerTest::Enabled(const wxWindow &manager, const char *buttonName) {
  const wxWindow *button = wxWindow::FindWindowByName(buttonName, &manager);
  // A missing button counts as disabled, so a mistyped name also gives false.
  return button && button->IsEnabled();
}

void ManagerTest::PullTokenWhenOpen(wxWindowID dialogId) {
  // A member because this returns before the dialog opens. A second call replaces the earlier
  // timer.
  m_pull = std::make_unique<wxTimer>();
  m_pull->Bind(wxEVT_TIMER, [this, dialogId](wxTimerEvent &) {
    auto *dialog = dynamic_cast<wxDialog *>(wxWindow::FindWindowById(dialogId));
    if (!dialog || !dialog->IsModal()) return;
    // Stopped first, so the token is pulled only once.
    m_pull->Stop();
    Sim("remove");
  });
  m_pull->Start(20);
}

bool ManagerTest::WaitForWorker(const CertificateManagerDlg &manager) {
  return RunUntil([&] { return !manager.IsWorkerRunning() && !manager.IsBusy(); },
                  std::chrono::seconds(20));
}

std::vector<simtoken::TokenObject> ManagerTest::Objects(unsigned long objectClass) {
  std::vector<simtoken::TokenObject> found;
  for (const simtoken::TokenObject &object : TokenNow().objects) {
    if (simtoken::UlongAttribute(object, CKA_CLASS) == objectClass) found.push_back(object);
  }
  return found;
}

std::vector<std::uint8_t> ManagerTest::CertificateValue(std::size_t position) {
  const auto certificates = Objects(CKO_CERTIFICATE);
  // Past the last certificate the result is empty, but a certificate without CKA_VALUE makes at()
  // throw.
  if (position >= certificates.size()) return {};
  return certificates[position].attributes.at(CKA_VALUE);
}

}  // namespace managertest
