// The Actions menu's object managers: the PIN-verification check before one opens, the
// manager run modally over the disabled window, and the logout when it lost the login.
#include "app/frame/gormik_frame.h"

#include <cstring>

#include "app/managers/certificate_manager_dlg.h"
#include "app/managers/data_object_manager_dlg.h"
#include "app/managers/secret_key_manager_dlg.h"
#include "token/messages.h"
#include "token/veld_cryptoki.h"

namespace {

struct ManagerTexts {
  wxString loading;
  wxString failure;
  wxString closed;
};

// Compares the whole fixed-size field, padding included, because a Cryptoki serial number is
// blank-padded and has no terminating null.
bool SameToken(const SlotTreeItem &a, const SlotTreeItem &b) {
  return std::memcmp(a.tokenInfo.serialNumber, b.tokenInfo.serialNumber,
                     sizeof a.tokenInfo.serialNumber) == 0;
}

}  // namespace

// Checks the login on the token, runs the manager, then sorts its result: OK and Cancel are a
// normal end, Abort means the login was lost, and anything else that the slot list was rebuilt.
// Failed checks and a lost login share the exit at the bottom.
void GORMIKFrame::OpenManager(int kind) {
  if (kind < 0 || kind > 2) return;
  const ManagerTexts texts =
      kind == 0 ? ManagerTexts{_("Loading Certificate Manager . . ."),
                               _("Failed to open Certificate Manager."),
                               _("Certificate Manager has been closed.")}
      : kind == 1 ? ManagerTexts{_("Loading Data Object Manager . . ."),
                                 _("Failed to open Data Object Manager."),
                                 _("Data Object Manager has been closed.")}
                  : ManagerTexts{_("Loading Secret Key Manager . . ."),
                                 _("Failed to open Secret Key Manager."),
                                 _("Secret Key Manager has been closed.")};
  const int index = GetSelectedSlotIndex();
  if (index < 0) return;
  // A copy, because the records can be rebuilt while the manager runs; LogOutLostLogin later
  // compares the current records with it.
  const SlotTreeItem opened = m_pTreeItem[index];

  EnableControls(false);
  SetStatus(texts.loading);
  bool loggedOut = false;
  wxString text;
  PausePoll();
  CK_BBOOL verified = 0;
  const CK_RV rv = m_pCryptoki->GetPinVerificationStatus(opened.hSession, &verified);
  // A failed query says nothing about the login, so the record keeps it; only a clear "not
  // verified" leads to the logout.
  if (rv != CKR_OK) {
    text = GetCryptokiErrorMessage(rv, texts.failure);
  } else if (verified == 0) {
    loggedOut = true;
    text = GetCryptokiErrorMessage(CKR_USER_NOT_LOGGED_IN, texts.failure);
  } else {
    // Polling is paused just for the check and runs again while the manager is open.
    ResumePoll();
    Disable();
    const int result = kind == 0   ? RunManager<CertificateManagerDlg>(opened)
                       : kind == 1 ? RunManager<DataObjectManagerDlg>(opened)
                                   : RunManager<SecretKeyManagerDlg>(opened);
    if (result == wxID_OK || result == wxID_CANCEL) {
      Enable();
      SetStatus(texts.closed);
      UpdateButtons(true, m_pTreeItem[index]);
      return;
    }
    if (result != wxID_ABORT) {
      Enable();   // ended by the slot-list rebuild, which set the buttons
      SetStatus(wxEmptyString);
      return;
    }
    // Paused again for the logout calls, as the shared exit ends with ResumePoll.
    PausePoll();
    loggedOut = true;
    text = GetCryptokiErrorMessage(CKR_USER_NOT_LOGGED_IN, texts.closed);
  }
  // Comes before UpdateButtons, so that the buttons are computed from the record after its logout.
  if (loggedOut) LogOutLostLogin(opened);
  Enable();
  SetStatus(text);
  UpdateButtons(true, m_pTreeItem[index]);
  ResumePoll();
}

// Manager must offer kWindowId, kWindowName and this constructor. The returned dialog result is
// what OpenManager sorts.
template <typename Manager>
int GORMIKFrame::RunManager(const SlotTreeItem &opened) {
  // On the stack: it ends with this scope, never through Destroy().
  Manager manager(this, Manager::kWindowId, Manager::kWindowName, m_pThrPolling.get(), m_pCryptoki,
                  opened, m_staMain);
  return RunDialog(manager);
}

void GORMIKFrame::LogOutLostLogin(const SlotTreeItem &opened) {
  for (SlotTreeItem &record : m_pTreeItem) {
    // Slot, session and serial number must all still match. If the slot now holds another token or
    // has a new session, nothing is logged out.
    if (record.slotId != opened.slotId || record.hSession != opened.hSession ||
        record.hSession == 0 || !SameToken(record, opened)) {
      continue;
    }
    m_pCryptoki->LogOut(record.hSession);   // the token has ended the login already
    record.LogOut();
    // The handle is cleared only once the session is really closed; after a failure the record
    // still holds it.
    if (m_pCryptoki->CloseSession(record.hSession) == CKR_OK) record.hSession = 0;
    return;
  }
}
