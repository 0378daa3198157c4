// The Rename Token button: a new label for a token whose User PIN is verified.
#include "app/frame/gormik_frame.h"

#include "app/dialogs/rename_token_dlg.h"
#include "app/frame/workflow_rules.h"
#include "token/messages.h"
#include "token/veld_cryptoki.h"

// Gives the selected token a new label, provided its User PIN is still verified. RenameToken asks
// for the label, checks the verification, renames the token and reads its info back into the
// record. The handler looks at the text of a failure: if it tells of a lost login, the rest of the
// login is cleared before the failure goes on to RunTokenWorkflow.
void GORMIKFrame::OnBtnRenameTokenClick(wxCommandEvent &) {
  const int index = SelectedSlotForWorkflow();
  if (index < 0) return;
  RunTokenWorkflow(index, true, [&] {
    try {
      return RenameToken(index);
    } catch (const WorkflowFailure &failure) {
      if (TellsLoggedOut(failure.Text())) {
        SlotTreeItem &record = m_pTreeItem[index];
        // RenameToken may already have resumed polling when it threw, so the pause is asked for
        // again before the logout.
        PausePoll();
        m_pCryptoki->LogOut(record.hSession);   // whatever is left of the login goes
        ForgetLogin(record);
      }
      throw;
    }
  });
}

wxString GORMIKFrame::RenameToken(int index) {
  SlotTreeItem &record = m_pTreeItem[index];
  const wxString failed = _("Failed to rename token.");
  EnableControls(false);
  SetStatus(_("Preparing to rename token . . ."));
  RenameTokenDlg dialog(this, RenameTokenDlg::kWindowId, RenameTokenDlg::kWindowName,
                        TokenLabel(record.tokenInfo));
  RequireAccepted(RunDialog(dialog),
                  _("Token has not been renamed because the operation was cancelled."));
  SetStatus(_("Renaming token . . ."));
  const wxString label = dialog.GetNewLabel();

  PausePoll();
  // Checked after the dialog and not before it, because the login can end while the user is
  // typing.
  CK_BBOOL verified = CK_FALSE;
  CK_RV rv = m_pCryptoki->GetPinVerificationStatus(record.hSession, &verified);
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, failed));
  if (verified == CK_FALSE) {
    // Reported with the text of CKR_USER_NOT_LOGGED_IN, so that the click handler can tell a lost
    // login from other failures.
    throw WorkflowFailure(GetCryptokiErrorMessage(CKR_USER_NOT_LOGGED_IN, failed));
  }
  rv = m_pCryptoki->ChangeTokenName(record.hSession, label);
  ResumePoll();
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, failed));

  // The token is renamed from here on, whatever the reading back says.
  const wxString renamed = _("Token has been renamed successfully.");
  // Read into a local first, so a failed call leaves the record's old token info whole.
  CK_TOKEN_INFO info{};
  rv = CallPaused([&] { return m_pCryptoki->GetTokenInfo(record.slotId, &info); });
  if (rv != CKR_OK) {
    throw WorkflowFailure(JoinMessages(renamed, GetCryptokiErrorMessage(rv, _("Failed to retrieve token info."))));
  }
  record.tokenInfo = info;
  // Only the details list is refilled: the tree shows the slot description and state, which a new
  // label does not change.
  RefillSlotTokenInfo(record);
  return renamed;
}
