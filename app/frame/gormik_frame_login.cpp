// The Login button: the login with the User PIN and its retries, the logout, and the change
// of a factory default User PIN right after the login.
#include "app/frame/gormik_frame.h"

#include "app/dialogs/change_pin_dlg.h"
#include "app/dialogs/login_dlg.h"
#include "app/dialogs/pin_length.h"
#include "app/frame/workflow_rules.h"
#include "settings/gormik_settings.h"
#include "token/messages.h"
#include "token/veld_cryptoki.h"

// Logs the user of the selected token in or out, depending on the login state in its record, and
// then offers to replace a factory default PIN. The steps run inside RunTokenWorkflow, which shows
// the text they return or throw and resumes polling on every way out, so a step may leave polling
// paused. The typed PIN is kept outside the login workflow, because the comparison with the
// default PIN comes after it. The PIN change is a second workflow on the same record and needs the
// login that the first one left behind.
void GORMIKFrame::OnBtnLoginClick(wxCommandEvent &) {
  const int index = SelectedSlotForWorkflow();
  if (index < 0) return;
  if (m_pTreeItem[index].IsLoggedIn()) {
    RunTokenWorkflow(index, true, [&] { return LogOutToken(index); });
    return;
  }
  SecretText pin;
  bool loggedIn = false;
  RunTokenWorkflow(index, true, [&] {
    wxString text = LogInToken(index, pin);
    // Reached only when LogInToken returned. RunTokenWorkflow swallows its failures, so this flag
    // is how the code after it learns of the success.
    loggedIn = true;
    return text;
  });
  if (!loggedIn || !m_pSettings || !m_pSettings->GetAskToChangeDefaultPin()) return;
  const SecretText defaultPin(m_pSettings->GetDefaultUserPinValue());
  if (defaultPin.Get() == pin.Get()) ChangeDefaultUserPin(index, pin.Get());
}

wxString GORMIKFrame::LogOutToken(int index) {
  SlotTreeItem &record = m_pTreeItem[index];
  PausePoll();
  EnableControls(false);
  SetStatus(_("Logging out . . ."));
  const CK_RV rv = m_pCryptoki->LogOut(record.hSession);
  // A token that logged the user out on its own has no login left to keep.
  if (rv == CKR_OK || rv == CKR_USER_NOT_LOGGED_IN) ForgetLogin(record);
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, _("Failed to logout.")));
  return _("User has logged out successfully.");
}

// Asks for the PIN, opens a session if the record has none, and logs in until the token accepts
// the PIN or the retries end. The accepted PIN is handed back through pin and also kept in the
// record.
wxString GORMIKFrame::LogInToken(int index, SecretText &pin) {
  SlotTreeItem &record = m_pTreeItem[index];
  const wxString failed = _("Failed to login.");
  const wxString cancelled = _("User has not logged in because the operation was cancelled.");
  EnableControls(false);
  SetStatus(_("Preparing to login . . ."));
  LogInDlg dialog(this, LogInDlg::kUserPinId, LogInDlg::kUserPinName,
                  TokenLabel(record.tokenInfo), GetMaxPinLength(index));
  RequireAccepted(RunDialog(dialog), cancelled);
  SetStatus(_("Logging in . . ."));
  OpenSessionIfNone(record, failed);
  pin.Replace(dialog.GetPin());

  // While false, each attempt resumes polling after its module calls. Once true, polling stays
  // paused until RunTokenWorkflow ends.
  bool keepPaused = false;
  auto attempt = [&] {
    PausePoll();
    CK_RV rv = m_pCryptoki->LogIn(CKU_USER, record.hSession, pin.Get());
    // The existing login says nothing about the PIN just typed, so it is ended and the login is
    // repeated with that PIN. If the logout fails, the workflow ends with that error.
    if (rv == CKR_USER_ALREADY_LOGGED_IN) {
      // Once per attempt: a module that keeps saying so fails the login.
      keepPaused = true;
      const CK_RV logoutRv = m_pCryptoki->LogOut(record.hSession);
      if (logoutRv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(logoutRv, failed));
      rv = m_pCryptoki->LogIn(CKU_USER, record.hSession, pin.Get());
    }
    if (!keepPaused) ResumePoll();
    return rv;
  };
  auto askAgain = [&](CK_RV rv) {
    // From the first retry on the rebuild cannot end the dialog under the user.
    keepPaused = true;
    PausePoll();
    SetStatus(failed);
    dialog.SetStatus(GetPinErrorMessage(rv, false, wxString()));
    const int result = RunDialog(dialog);
    if (result == wxID_OK) pin.Replace(dialog.GetPin());
    return result;
  };
  RetryWhileWrongPin(attempt, askAgain, {failed, cancelled, false});
  record.LogIn(pin.Get());
  return _("User has logged in successfully.");
}

// Runs ChangeDefaultPin and sorts its failures by what is left of the login. A cancelled dialog or
// a refused SetPIN leaves the record logged in, and the failure goes on unchanged.
// LogInAgainWithNewPin marks the record logged out before it tries the new PIN, so a failure there
// takes the other branch.
void GORMIKFrame::ChangeDefaultUserPin(int index, const wxString &pin) {
  RunTokenWorkflow(index, false, [&] {
    try {
      return ChangeDefaultPin(index, pin);
    } catch (const WorkflowFailure &failure) {
      SlotTreeItem &record = m_pTreeItem[index];
      if (record.IsLoggedIn()) throw;
      // The new PIN is set but its login failed: the user is logged out now.
      ForgetLogin(record);
      throw WorkflowFailure(JoinMessages(failure.Text(), LoggedOutSentence()));
    }
  });
}

wxString GORMIKFrame::ChangeDefaultPin(int index, const wxString &pin) {
  SlotTreeItem &record = m_pTreeItem[index];
  const CK_TOKEN_INFO &info = record.tokenInfo;
  const int typed = GetMaxPinLength(index);
  ChangePinDlg dialog(this, ChangePinDlg::kWindowId, ChangePinDlg::kWindowName, TokenLabel(info),
                      PIN_ROLE_USER, DialogLength(info.ulMinPinLen),
                      CapNewPinLength(info.ulMaxPinLen, typed), typed, false, pin);
  dialog.SetStatus(wxEmptyString);
  const wxString cancelled = JoinMessages(
      _("User has logged in successfully but default User PIN has not been changed."),
      wxEmptyString);
  RequireAccepted(RunDialog(dialog), cancelled);
  SecretText newPin(dialog.GetNewPin());
  // A new PIN equal to the default one would change nothing, so the dialog comes back until the
  // PIN differs or the user cancels.
  while (newPin.Get() == pin) {
    dialog.SetStatus(_("Please input a new User PIN."));
    RequireAccepted(RunDialog(dialog), cancelled);
    newPin.Replace(dialog.GetNewPin());
  }
  PausePoll();
  // The session still carries the login just made, so the old PIN needs no separate check here.
  const CK_RV rv = m_pCryptoki->SetPIN(record.hSession, pin, newPin.Get());
  if (rv != CKR_OK) {
    throw WorkflowFailure(GetCryptokiErrorMessage(
        rv, _("User has logged in successfully. Default User PIN has not been changed.")));
  }
  return LogInAgainWithNewPin(
      record, newPin.Get(),
      _("User has logged in successfully. Default User PIN has also been changed."));
}
