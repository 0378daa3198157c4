// The certificate manager's Import: a file chosen with the open-file dialog (its filter entry
// is the file's format), the password of a PFX or P12 file asked with the login dialog in
// its password mode, then the import on a worker and the list read again.
#include "app/managers/certificate_manager_dlg.h"

#include "vendor/veld_pkcs11.h"
#include <wx/file.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include "app/dialogs/login_dlg.h"
#include "app/managers/certificate_import.h"
#include "token/messages.h"
#include "token/random_pin.h"
#include "token/test_log.h"

namespace {

constexpr int kPasswordMaxLength = 100;

CertificateManagerDlg::ImportFileChoice ChooseWithOpenDialog(wxWindow *parent) {
  auto *dialog = new wxFileDialog(parent, _("Import Certificate"), wxEmptyString, wxEmptyString,
                                  kImportFileFilter, wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  CertificateManagerDlg::ImportFileChoice choice;
  if (dialog->ShowModal() == wxID_OK) {
    choice.chosen = true;
    choice.path = dialog->GetPath();
    choice.format = dialog->GetFilterIndex();
  }
  dialog->Destroy();
  return choice;
}

// A regular file that can be opened for reading (the chosen one may have gone meanwhile).
bool CanRead(const wxString &path) {
  if (!wxFileName::FileExists(path)) return false;
  const wxFile file(path, wxFile::read);
  return file.IsOpened();
}

}  // namespace

CertificateManagerDlg::ImportFileChoice CertificateManagerDlg::AskImportFile() {
  const PollPause paused(*this);
  ShowInfoText(_("Preparing to import a certificate . . ."));
  const ImportFileChoice choice = m_chooseImportFile ? m_chooseImportFile(this) : ChooseWithOpenDialog(this);
  wxMilliSleep(250);
  return choice;
}

CertificateManagerDlg::SecretText CertificateManagerDlg::AskCertificatePassword(
    const wxString &cancelledText) {
  LogInDlg dialog(this, LogInDlg::kPasswordId, LogInDlg::kPasswordName, wxEmptyString,
                  kPasswordMaxLength);
  dialog.SetStatus(wxEmptyString);
  const int answer = dialog.ShowModal();
  if (answer == wxID_NO) throw ManagerFailure(JoinMessages(cancelledText, wxEmptyString));
  if (answer != wxID_OK) {
    // The polling ended the dialog and ends the manager with the same event.
    theTestLog.Log("import cert cancelled", true);
    throw ManagerActionAbandoned{};
  }
  SecretText password(new wxString, [](wxString *text) {
    WipeString(*text);
    delete text;
  });
  wxString typed = dialog.GetPin();
  *password = typed;
  WipeString(typed);
  return password;
}

void CertificateManagerDlg::OnBtnImportClick(wxCommandEvent &) {
  const wxString failure = _("Failed to import the certificate.");
  const wxString cancelled = _("No certificate has been imported because the operation was cancelled.");
  RunAction([&] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    CheckLogin(failure);
    const ImportFileChoice choice = AskImportFile();
    if (!choice.chosen) throw ManagerFailure(JoinMessages(cancelled, wxEmptyString));
    // The user may have spent a long time choosing.
    CheckLogin(failure);
    if (!CanRead(choice.path)) {
      throw ManagerFailure(GetCertificateErrorMessage(CKR_TRV_CANNOT_OPEN_FILE, failure));
    }
    SecretText password = IsPasswordFormat(choice.format) ? AskCertificatePassword(cancelled)
                                                          : SecretText(std::make_shared<wxString>());
    StartImport(choice, std::move(password));
  });
}

void CertificateManagerDlg::StartImport(const ImportFileChoice &choice, SecretText password) {
  const bool started = StartWorker([this, choice, password]() -> WorkerResult {
    RunOnGui([this] {
      EnableControls(false);
      ShowInfoText(_("Importing the certificate . . ."));
    });
    const CK_RV rv = ImportCertificateFile(Cryptoki(), Session(), choice.format, choice.path, *password);
    WipeString(*password);
    wxString text = rv == CKR_OK ? _("Certificate has been imported successfully.") : ImportFailureText(rv);
    // Also after a failure: what an import stored before it failed is listed.
    RunOnGui([this, rv, &text] {
      ShowInfoText(_("Refreshing certificate list . . ."));
      const CK_RV refreshed = RefreshCertificateList();
      if (refreshed != CKR_OK && rv == CKR_OK) {
        text = GetCryptokiErrorMessage(refreshed, _("Failed to refresh certificate list."));
      }
    });
    return [this, text, imported = rv == CKR_OK] {
      if (imported) SelectLastRow();
      ExpandAllRows();
      EnableControls(true);
      ShowInfoText(text);
    };
  });
  if (!started) {
    throw ManagerFailure(GetThreadErrorMessage(wxTHREAD_NO_RESOURCE, _("Failed to import the certificate.")));
  }
}
