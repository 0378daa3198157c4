// The Change User PIN, Change SO PIN and Unlock User PIN buttons. The PIN changes verify
// the current PIN by logging in with it, so a logged-in user is logged out first and told.
#include "app/frame/gormik_frame.h"

#include "app/dialogs/change_pin_dlg.h"
#include "app/dialogs/pin_length.h"
#include "app/dialogs/unlock_pin_dlg.h"
#include "app/frame/workflow_rules.h"
#include "token/messages.h"
#include "token/veld_cryptoki.h"

namespace {

// The module's answer to the SO PIN range may need a few tries while the card settles.
constexpr int kSoPinRangeCalls = 9;

}  // namespace

// Changes the User PIN or the SO PIN, or unlocks the User PIN, for the selected token. Each click
// handler runs one step method inside RunTokenWorkflow; the method returns the success text or
// throws WorkflowFailure with the text to show. The two changes log in with the current PIN to
// prove it, set the new one and then settle the login. They report through autoLoggedOut that they
// ended a user's login, so that the handler can add this to a failure and drop the session.
// Unlocking needs no login, as its module call takes the SO PIN itself.
void GORMIKFrame::OnBtnChangeUserPinClick(wxCommandEvent &) {
  const int index = SelectedSlotForWorkflow();
  if (index < 0) return;
  RunTokenWorkflow(index, false, [&] {
    // Declared outside the try block, because the handler needs its value after ChangeUserPin has
    // thrown.
    bool autoLoggedOut = false;
    try {
      return ChangeUserPin(index, autoLoggedOut);
    } catch (const WorkflowFailure &failure) {
      SlotTreeItem &record = m_pTreeItem[index];
      wxString text = failure.Text();
      if (autoLoggedOut) {
        text = JoinMessages(text, LoggedOutSentence());
        // Also covers a login made by the PIN check itself: the record is marked logged out and
        // the session is closed.
        ForgetLogin(record);
      }
      throw WorkflowFailure(text);
    }
  });
}

// On success the user is logged in with the new PIN, even if nobody was logged in before.
wxString GORMIKFrame::ChangeUserPin(int index, bool &autoLoggedOut) {
  SlotTreeItem &record = m_pTreeItem[index];
  const CK_TOKEN_INFO &info = record.tokenInfo;
  const wxString failed = _("Failed to change User PIN.");
  const wxString cancelled = _("User PIN has not been changed because the operation was cancelled.");
  EnableControls(false);
  SetStatus(_("Preparing to change User PIN . . ."));
  const int typed = GetMaxPinLength(index);
  ChangePinDlg dialog(this, ChangePinDlg::kWindowId, ChangePinDlg::kWindowName, TokenLabel(info),
                      PIN_ROLE_USER, DialogLength(info.ulMinPinLen),
                      CapNewPinLength(info.ulMaxPinLen, typed), typed, true, wxString());
  RequireAccepted(RunDialog(dialog), cancelled);
  SetStatus(_("Changing User PIN . . ."));
  OpenSessionIfNone(record, failed);
  SecretText current(dialog.GetCurrentPin());
  // Set before the first attempt, so that a cancelled retry is also reported together with the
  // logout. It stays false if the logout itself fails.
  autoLoggedOut = LogOutForPinCheck(record, failed);
  // CallPaused resumes polling after each attempt, so the poller is running while the dialog is
  // shown again.
  RetryWhileWrongPin(
      [&] { return CallPaused([&] { return m_pCryptoki->LogIn(CKU_USER, record.hSession, current.Get()); }); },
      [&](CK_RV rv) {
        SetStatus(failed);
        dialog.SetStatus(GetPinErrorMessage(rv, false, wxString()));
        const int result = RunDialog(dialog);
        if (result == wxID_OK) current.Replace(dialog.GetCurrentPin());
        return result;
      },
      {failed, cancelled, false});
  record.LogIn(current.Get());   // what the token now says

  // Not resumed here: the pause lasts through SetPIN and the new login until RunTokenWorkflow
  // ends.
  PausePoll();
  // Read after the retries, so it is the new PIN from the last time the dialog was accepted.
  const SecretText newPin(dialog.GetNewPin());
  const CK_RV rv = m_pCryptoki->SetPIN(record.hSession, current.Get(), newPin.Get());
  if (rv != CKR_OK) {
    // The check's login is no login the user asked for.
    if (!autoLoggedOut) ForgetLogin(record);
    throw WorkflowFailure(GetCryptokiErrorMessage(rv, failed));
  }
  return LogInAgainWithNewPin(record, newPin.Get(), _("User PIN has been changed successfully."));
}

void GORMIKFrame::OnBtnChangeSoPinClick(wxCommandEvent &) {
  const int index = SelectedSlotForWorkflow();
  if (index < 0) return;
  RunTokenWorkflow(index, false, [&] {
    bool autoLoggedOut = false;
    try {
      return ChangeSoPin(index, autoLoggedOut);
    } catch (const WorkflowFailure &failure) {
      wxString text = failure.Text();
      if (autoLoggedOut) {
        // When the text already says that the SO PIN is locked, the sentence about the logout is
        // left out. The login is forgotten all the same.
        if (!text.Contains(GetPinErrorMessage(CKR_PIN_LOCKED, true, wxString()))) {
          text = JoinMessages(text, LoggedOutSentence());
        }
        ForgetLogin(m_pTreeItem[index]);
      }
      throw WorkflowFailure(text);
    }
  });
}

// Repeats the query only while the answer is CKR_DEVICE_ERROR; rv starts with that value so that
// the first call is made. Two device errors followed by CKR_OK take three calls, while any other
// error ends the loop at once. If the ninth call still gives CKR_DEVICE_ERROR, the workflow fails
// with it.
CK_TOKEN_INFO GORMIKFrame::ReadSoPinRange(CK_SLOT_ID slotId, const wxString &prefix) {
  CK_TOKEN_INFO range{};
  CK_RV rv = CKR_DEVICE_ERROR;
  for (int call = 0; call < kSoPinRangeCalls && rv == CKR_DEVICE_ERROR; ++call) {
    rv = CallPaused([&] { return m_pCryptoki->GetSOPINLengthRange(slotId, &range); });
  }
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, prefix));
  return range;
}

wxString GORMIKFrame::ChangeSoPin(int index, bool &autoLoggedOut) {
  SlotTreeItem &record = m_pTreeItem[index];
  const wxString failed = _("Failed to change SO PIN.");
  const wxString cancelled = _("SO PIN has not been changed because the operation was cancelled.");
  EnableControls(false);
  SetStatus(_("Preparing to change SO PIN . . ."));
  // The limits in the token info are used for the User PIN, so the range for the SO PIN is asked
  // from the module before the dialog is built.
  const CK_TOKEN_INFO range = ReadSoPinRange(record.slotId, failed);
  const int typed = GetMaxPinLength(index);
  ChangePinDlg dialog(this, ChangePinDlg::kWindowId, ChangePinDlg::kWindowName,
                      TokenLabel(record.tokenInfo), PIN_ROLE_SO, DialogLength(range.ulMinPinLen),
                      CapNewPinLength(range.ulMaxPinLen, typed), typed, true, wxString());
  RequireAccepted(RunDialog(dialog), cancelled);
  SetStatus(_("Changing SO PIN . . ."));
  OpenSessionIfNone(record, failed);
  SecretText current(dialog.GetCurrentPin());
  // A token does not accept an SO login while the user is logged in, so the user's login has to
  // end first.
  autoLoggedOut = LogOutForPinCheck(record, failed);
  RetryWhileWrongPin(
      [&] { return CallPaused([&] { return m_pCryptoki->LogIn(CKU_SO, record.hSession, current.Get()); }); },
      [&](CK_RV rv) {
        wxString sentence = GetPinErrorMessage(rv, true, wxString());
        // The logout has already happened when the dialog returns, so the user is told now and not
        // only at the end.
        if (autoLoggedOut) {
          SetStatus(JoinMessages(failed, LoggedOutSentence()));
          sentence += "\n" + LoggedOutSentence();
        } else {
          SetStatus(failed);
        }
        dialog.SetStatus(sentence);
        const int result = RunDialog(dialog);
        if (result == wxID_OK) current.Replace(dialog.GetCurrentPin());
        return result;
      },
      {failed, cancelled, true});

  PausePoll();
  const SecretText newPin(dialog.GetNewPin());
  CK_RV rv = m_pCryptoki->SetPIN(record.hSession, current.Get(), newPin.Get());
  if (rv != CKR_OK) {
    // The SO's login goes with the failure; a user login cannot start beside it.
    if (m_pCryptoki->LogOut(record.hSession) != CKR_OK) ForgetLogin(record);
    throw WorkflowFailure(GetCryptokiErrorMessage(rv, failed));
  }
  const wxString changed = _("SO PIN has been changed successfully.");
  // The SO login served only to change the PIN and is not noted in the record, so it is ended
  // here. If that fails, ForgetLogin closes the session, and the message still says that the PIN
  // was changed.
  rv = m_pCryptoki->LogOut(record.hSession);
  if (rv != CKR_OK) {
    ForgetLogin(record);
    throw WorkflowFailure(JoinMessages(changed, GetCryptokiErrorMessage(rv, _("Failed to logout."))));
  }
  // A user who was logged in before is not logged in again, so the success text says so.
  return autoLoggedOut ? JoinMessages(changed, LoggedOutSentence()) : changed;
}

void GORMIKFrame::OnBtnUnlockUserPinClick(wxCommandEvent &) {
  const int index = SelectedSlotForWorkflow();
  if (index < 0) return;
  RunTokenWorkflow(index, false, [&] { return UnlockUserPin(index); });
}

// Takes the SO PIN and a new User PIN from one dialog and passes both to a single module call. The
// login state in the record is neither needed nor changed.
wxString GORMIKFrame::UnlockUserPin(int index) {
  SlotTreeItem &record = m_pTreeItem[index];
  const CK_TOKEN_INFO &info = record.tokenInfo;
  const wxString failed = _("Failed to unlock the User PIN.");
  const wxString cancelled =
      _("User PIN has not been unlocked because the operation was cancelled.");
  EnableControls(false);
  SetStatus(_("Preparing to unlock User PIN . . ."));
  UnlockPinDlg dialog(this, UnlockPinDlg::kWindowId, UnlockPinDlg::kWindowName, TokenLabel(info));
  const int typed = GetMaxPinLength(index);
  // These limits are for the new User PIN, so they come from the token info.
  dialog.SetPinLimits(DialogLength(info.ulMinPinLen), CapNewPinLength(info.ulMaxPinLen, typed),
                      typed);
  RequireAccepted(RunDialog(dialog), cancelled);
  SetStatus(_("Unlocking User PIN . . ."));
  OpenSessionIfNone(record, failed);
  RetryWhileWrongPin(
      [&] {
        // Both PINs are read from the dialog on every attempt, since the user may have corrected
        // either one.
        const SecretText soPin(dialog.GetSoPin());
        const SecretText newPin(dialog.GetNewPin());
        return CallPaused(
            [&] { return m_pCryptoki->UnblockUserPIN(record.hSession, soPin.Get(), newPin.Get()); });
      },
      [&](CK_RV rv) {
        SetStatus(failed);
        dialog.ShowError(GetPinErrorMessage(rv, true, wxString()), true);
        return RunDialog(dialog);
      },
      {failed, cancelled, true});
  return _("User PIN has been unlocked successfully.");
}
