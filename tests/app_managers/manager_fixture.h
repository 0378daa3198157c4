// The main window with a logged-in token whose objects the test chose, and the certificate
// manager opened from the Actions menu as the user opens it. The test's code runs inside
// the manager's modal loop; message boxes of the program are answered as planned.
#pragma once

#include <deque>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include <wx/modalhook.h>
#include <wx/timer.h>

#include "app/managers/certificate_manager_dlg.h"
#include "app/managers/data_object_manager_dlg.h"
#include "app/managers/secret_key_manager_dlg.h"
#include "workflow_fixture.h"

namespace managertest {

// A box's message as one line (its line breaks as blanks).
wxString OneLine(wxString text);

// Answers the program's own message boxes with Yes/OK (true) or No (false), in order,
// without showing them.
class BoxAnswerer : public wxModalDialogHook {
 public:
  // meanwhile runs while the box would be open, before it is answered.
  void Plan(bool yes, std::function<void()> meanwhile = {}) { m_answers.push_back({yes, std::move(meanwhile)}); }
  const std::vector<wxString> &Messages() const { return m_messages; }
  std::size_t Unanswered() const { return m_answers.size(); }

 protected:
  int Enter(wxDialog *dialog) override;
  void Exit(wxDialog *) override {}

 private:
  struct Answer {
    bool yes;
    std::function<void()> meanwhile;
  };
  std::vector<Answer> m_answers;
  std::vector<wxString> m_messages;
};

// Plays the user's part in the certificate password dialog, inside its own modal loop: each
// planned step is one look at the open dialog (text typed and OK, OK on an empty field,
// Cancel), taken while the dialog stays open.
class PasswordAnswerer {
 public:
  struct Seen {
    wxString title;
    wxString header;
    wxString status;   // the red status line when the step began
  };
  PasswordAnswerer();
  void Type(const wxString &password);   // then OK
  void Cancel();
  const std::vector<Seen> &SeenDialogs() const { return m_seen; }
  std::size_t Unanswered() const { return m_steps.size(); }

 private:
  void Look();
  std::deque<std::function<void(wxDialog &)>> m_steps;
  std::vector<Seen> m_seen;
  wxTimer m_look;
};

class ManagerTest : public workflowtest::WorkflowTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // velda-sim COMMAND "Reader A" ARGS... on the test's root.
  void Sim(const std::string &command, const std::vector<std::string> &arguments = {});
  // Starts the program, selects the slot and logs in.
  void StartLoggedIn();
  // Actions, Certificate Manager; `inside` runs in the manager's modal loop, which is then
  // closed with the close box unless it ended by itself.
  void OpenCertificateManager(const std::function<void(CertificateManagerDlg &)> &inside);
  // Actions, Data Object Manager, likewise.
  void OpenDataObjectManager(const std::function<void(DataObjectManagerDlg &)> &inside);
  // Actions, Secret Key Manager, likewise.
  void OpenSecretKeyManager(const std::function<void(SecretKeyManagerDlg &)> &inside);
  // The rows as the user reads them: top-level rows as they are, child rows indented.
  static std::vector<std::string> Rows(const CertificateManagerDlg &manager);
  // A click on one of the manager's buttons (by window name); its handler runs now.
  void Click(wxWindow &manager, const char *buttonName);
  // Selects the top-level row at position.
  static void SelectRow(CertificateManagerDlg &manager, int position);
  static bool Enabled(const wxWindow &manager, const char *buttonName);
  // Pumps events until the manager's worker has finished.
  bool WaitForWorker(const CertificateManagerDlg &manager);

  // The token's objects of a class, in store order.
  std::vector<simtoken::TokenObject> Objects(unsigned long objectClass);
  std::vector<std::uint8_t> CertificateValue(std::size_t position);

  // Takes the token out of its reader once a modal dialog with this id is open, as a user
  // pulls it while the dialog waits.
  void PullTokenWhenOpen(wxWindowID dialogId);

  BoxAnswerer m_answers;
  // Made at the first use, once the program runs.
  PasswordAnswerer &Password();

 private:
  std::unique_ptr<PasswordAnswerer> m_password;
  std::unique_ptr<wxTimer> m_pull;
  // The menu command, then `inside` in the modal loop of the window with windowId.
  void OpenManagerWindow(long menuId, wxWindowID windowId,
                         const std::function<void(wxDialog &)> &inside);
};

}  // namespace managertest
