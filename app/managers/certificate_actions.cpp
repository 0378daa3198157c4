// The certificate manager's actions: View (the outside viewer), Export (a DER file, replaced
// atomically) and Set as Default (a worker thread that moves the logon default mark).
#include "app/managers/certificate_manager_dlg.h"

#include <string>

#include "vendor/veld_pkcs11.h"
#include <wx/filedlg.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "app/dialogs/message_box_dlg.h"
#include "app/managers/certificate_viewer.h"
#include "platform/file_mode.h"
#include "platform/replace_file.h"
#include "token/messages.h"
#include "token/veld_cryptoki.h"

namespace {

// The viewer's result code that counts as an ordinary close: the View handler treats it like code
// 0, while other codes are appended to the failure text.
constexpr std::uint32_t kViewerCancelled = 1223;

// Returns the chosen path, or an empty string when the dialog is cancelled; the export handler
// takes an empty path as a cancelled export.
wxString ChooseWithFileDialog(wxWindow *parent, const wxString &defaultName) {
  wxFileDialog dialog(parent, _("Export Certificate"), wxEmptyString, defaultName,
                      "Certificate Files (*.cer)|*.cer", wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  return dialog.ShowModal() == wxID_OK ? dialog.GetPath() : wxString();
}

// Writes the mark as a one-byte attribute. `mark` is a by-value parameter, so the pointer stored
// in the attribute stays valid for the length of the call.
CK_RV SetDefaultMark(VELDACryptoki &cryptoki, CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object,
                     CK_BYTE mark) {
  CK_ATTRIBUTE attribute{CKA_TRV_DEFAULT_CERTIFICATE, &mark, sizeof mark};
  return cryptoki.SetAttributeValue(session, object, &attribute, 1);
}

}  // namespace

// Reads the DER bytes of a listed certificate in two calls, the first for the length and the
// second for the data, and throws ManagerFailure when either fails. `index` must be a position in
// the handle list; both handlers turn away a negative selection before they call this.
std::vector<std::uint8_t> CertificateManagerDlg::ReadCertificateValue(std::int32_t index,
                                                                      const wxString &failureText,
                                                                      bool emptyIsInvalid) {
  const CK_OBJECT_HANDLE handle = m_lists.CertificateHandles()[static_cast<std::size_t>(index)];
  CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
  // With a null pValue the module reports just the needed length in ulValueLen, which then sizes
  // the buffer.
  CK_RV rv = Cryptoki().GetAttributeValue(Session(), handle, &value, 1);
  if (rv != CKR_OK) throw ManagerFailure(GetCryptokiErrorMessage(rv, failureText));
  // Neither length describes data. The unavailable marker is the largest CK_ULONG and would
  // otherwise become the size of the vector. View passes true and gets the invalid-data text,
  // Export passes false and gets the bare failure text.
  if (value.ulValueLen == 0 || value.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
    throw ManagerFailure(emptyIsInvalid
                             ? GetCertificateErrorMessage(CKR_TRV_CERT_DATA_INVALID, failureText)
                             : JoinMessages(failureText, wxEmptyString));
  }
  std::vector<std::uint8_t> der(value.ulValueLen);
  value.pValue = der.data();
  rv = Cryptoki().GetAttributeValue(Session(), handle, &value, 1);
  if (rv != CKR_OK) throw ManagerFailure(GetCryptokiErrorMessage(rv, failureText));
  // The second call stores the length it really wrote, so a shorter value is cut here and no zero
  // bytes trail the DER data.
  der.resize(value.ulValueLen);
  return der;
}

void CertificateManagerDlg::OnBtnViewClick(wxCommandEvent &) {
  const wxString failure = _("Failed to load certificate details.");
  RunAction([&] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    const std::int32_t index = SelectedCertificate();
    if (index < 0) {
      throw ManagerFailure(JoinMessages(_("Please select a certificate to be viewed."), wxEmptyString));
    }
    CheckLogin(failure);
    ShowInfoText(_("Loading certificate details . . ."));
    {
      // Held for both the token read and the viewer, and released at the end of this block, before
      // the controls come back on.
      const BusyPause paused(*this);
      const std::vector<std::uint8_t> der = ReadCertificateValue(index, failure, true);
      // Update paints the new text at once instead of leaving it to a later paint event.
      const ViewerOutcome outcome = ViewCertificate(der, [this] {
        ShowInfoText(_("Certificate Details window is currently active."));
        Update();
      });
      // A viewer that did not appear ends the action with its reason. One that appeared but ended
      // with an unexpected code only changes the text below, and the action still completes.
      if (!outcome.shown) throw ManagerFailure(JoinMessages(failure, outcome.reason));
      if (outcome.code == 0 || outcome.code == kViewerCancelled) {
        ShowInfoText(_("Certificate Details window has been closed."));
      } else {
        ShowInfoText(AppendErrorCode(failure, outcome.code, "CryptUIDlgViewCertificate"));
      }
    }
    EnableControls(true);
  });
}

wxString CertificateManagerDlg::AskExportPath(const wxString &subject) {
  Disable();
  // A chooser set in m_chooseFile takes the place of the file dialog. It gets the same parent and
  // proposed name, and must likewise return an empty path for no choice.
  const wxString path = m_chooseFile ? m_chooseFile(this, DefaultExportName(subject))
                                     : ChooseWithFileDialog(this, DefaultExportName(subject));
  wxMilliSleep(250);
  Enable();
  return path;
}

void CertificateManagerDlg::OnBtnExportClick(wxCommandEvent &) {
  const wxString failure = _("Failed to export the certificate.");
  RunAction([&] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    const std::int32_t index = SelectedCertificate();
    if (index < 0) {
      throw ManagerFailure(JoinMessages(_("Please select a certificate to be exported."), wxEmptyString));
    }
    CheckLogin(failure);
    ShowInfoText(_("Preparing to export the certificate . . ."));
    // The certificate and handle lists run in parallel: the same index picks the subject here and
    // the handle in ReadCertificateValue.
    const wxString path = AskExportPath(m_lists.Certificates()[static_cast<std::size_t>(index)].strSubject);
    if (path.empty()) {
      throw ManagerFailure(JoinMessages(
          _("Certificate has not been exported because the operation was cancelled."), wxEmptyString));
    }
    // The user may have spent a long time choosing.
    CheckLogin(failure);
    ShowInfoText(_("Exporting the certificate . . ."));
    {
      const BusyPause paused(*this);
      const std::vector<std::uint8_t> der = ReadCertificateValue(index, failure, false);
      // The old file survives a failed write.
      const auto replaced = platform::ReplaceFile(
          path.utf8_string(), std::string_view(reinterpret_cast<const char *>(der.data()), der.size()),
          platform::CreationMode(0666));
      if (replaced && !replaced->FileReplaced()) throw ManagerFailure(JoinMessages(failure, wxEmptyString));
    }
    ShowInfoText(_("Certificate has been exported successfully."));
    auto *box = new MessageBoxDlg(
        this, _("Export Certificate"),
        wxString::Format("%s\n%s %s", _("Certificate has been exported successfully."),
                         _("Complete path to exported certificate:"), path),
        false);
    box->ShowModal();
    // Destroy is the toolkit's way to delete a top-level window: it lets pending events for the
    // dialog be handled first.
    box->Destroy();
    Enable();
    ExpandAllRows();
    EnableControls(true);
  });
}

void CertificateManagerDlg::OnBtnSetAsDefaultClick(wxCommandEvent &) {
  const wxString failure = _("Failed to set Windows logon default certificate.");
  RunAction([&] {
    EnableControls(false);
    const std::int32_t index = SelectedCertificate();
    if (index < 0) {
      throw ManagerFailure(JoinMessages(
          _("Please select a certificate to be set as Windows logon default certificate."), wxEmptyString));
    }
    ShowInfoText(_("Preparing to set Windows logon default certificate . . ."));
    // Returns only on consent; a refusal leaves by exception, so the worker below is not started.
    Confirm(_("Set Window Logon Default Certificate"),
            wxString::Format("%s\n%s", _("This action will change the Windows logon default certificate."),
                             _("Do you still want to continue?")),
            failure,
            _("Certificate has not been set as Windows logon default certificate because the operation was cancelled."));
    ShowInfoText(_("Setting Windows logon default certificate . . ."));
    // The worker can outlast this handler, so it captures the index by value and nothing else from
    // the handler's frame. The token calls run on the worker, the list refresh on the GUI thread.
    const bool started = StartWorker([this, index]() -> WorkerResult {
      const wxString text = MoveDefaultMark(index);
      wxString shown = text;
      // This relies on RunOnGui finishing the closure before it returns: the closure writes
      // `shown` through a reference, and the next statement copies it.
      RunOnGui([this, &shown] {
        ShowInfoText(_("Refreshing certificate list . . ."));
        // Done after a failed move too, since marks may have been changed and put back. A failed
        // refresh replaces the text of the move, even a successful one.
        const CK_RV rv = RefreshCertificateList();
        if (rv != CKR_OK) shown = GetCryptokiErrorMessage(rv, _("Failed to refresh certificate list."));
      });
      // The returned closure outlives the worker's locals, hence the copy of the text.
      return [this, shown] {
        SelectLastRow();
        EnableControls(true);
        ShowInfoText(shown);
      };
    });
    if (!started) throw ManagerFailure(GetThreadErrorMessage(wxTHREAD_NO_RESOURCE, failure));
  });
}

// Runs on the worker and returns its outcome as text instead of throwing. With marks 1, 0, 1 and
// position 1 chosen, it sets position 1, then clears 0 and 2. If clearing 2 fails, 0 gets its mark
// back and 1 loses the new one.
wxString CertificateManagerDlg::MoveDefaultMark(std::int32_t chosen) {
  const wxString failure = _("Failed to set Windows logon default certificate.");
  const std::vector<CertificateInfo> &certificates = m_lists.Certificates();
  const std::vector<CK_OBJECT_HANDLE> &handles = m_lists.CertificateHandles();
  const std::size_t target = static_cast<std::size_t>(chosen);
  // A negative index becomes a huge value in the cast, so this one test turns it away as well.
  if (target >= certificates.size()) return JoinMessages(failure, wxEmptyString);
  // The chosen one first, so that some certificate stays marked whatever fails later.
  CK_RV rv = SetDefaultMark(Cryptoki(), Session(), handles[target], 1);
  if (rv != CKR_OK) return GetCryptokiErrorMessage(rv, failure);
  // Positions whose mark is already gone from the token, kept so that a later failure can restore
  // exactly these.
  std::vector<std::size_t> cleared;
  for (std::size_t i = 0; i < certificates.size() && i < handles.size(); ++i) {
    if (i == target || certificates[i].bIsDefault == 0) continue;
    rv = SetDefaultMark(Cryptoki(), Session(), handles[i], 0);
    if (rv != CKR_OK) {
      // Back to the marks the token had before.
      for (std::size_t done : cleared) {
        // The certificate list still holds the marks as read before the move, because the refresh
        // comes after this method; it therefore serves as the record to restore from.
        SetDefaultMark(Cryptoki(), Session(), handles[done], certificates[done].bIsDefault);
      }
      // The chosen one goes back last, so its mark stands while the others are being restored. If
      // it was a default before, this writes the same mark again.
      SetDefaultMark(Cryptoki(), Session(), handles[target], certificates[target].bIsDefault);
      return GetCryptokiErrorMessage(rv, failure);
    }
    cleared.push_back(i);
  }
  return _("Windows logon default certificate has been set successfully.");
}
