// The Initialize button, which the window keeps hidden: a new token structure with new PINs
// on the selected card. A usable token is re-initialised only after its SO PIN was verified.
// The settings and every PIN are checked before the token is touched; the module call runs
// on a worker with the window's controls disabled and polling paused.
#include "app/frame/gormik_frame.h"

#include <wx/treectrl.h>

#include "app/dialogs/initialization_rules.h"
#include "app/dialogs/initialize_token_dlg.h"
#include "app/dialogs/login_dlg.h"
#include "app/frame/initialization_thread.h"
#include "app/frame/workflow_rules.h"
#include "settings/gormik_settings.h"
#include "token/messages.h"
#include "token/text_utils.h"
#include "token/veld_cryptoki.h"

namespace {

// Brings the user PIN's settings into the form shared by both roles, so that CheckPinPolicy,
// CheckInitPin and the dialog work for either. The copy also keeps the values the same from the
// first check to the finished job.
PinSettings UserPinSettings(const GORMIKSettings &s) {
  PinSettings p;
  p.pinType = s.GetUserPinType();
  p.errorLimit = s.GetUserPinErrorLimit();
  p.defaultValue = s.GetDefaultUserPinValue();
  p.minLength = s.GetUserPinMinLen();
  p.maxLength = s.GetUserPinMaxLen();
  p.useNumbers = s.GetRandomUserPinUseNumbers();
  p.useUppercase = s.GetRandomUserPinUseUppercaseLetters();
  p.useLowercase = s.GetRandomUserPinUseLowercaseLetters();
  p.useSymbols = s.GetRandomUserPinUseSymbols();
  return p;
}

// Fills the same fields from the SO getters. A field added to PinSettings has to be set in both
// functions.
PinSettings SoPinSettings(const GORMIKSettings &s) {
  PinSettings p;
  p.pinType = s.GetSoPinType();
  p.errorLimit = s.GetSoPinErrorLimit();
  p.defaultValue = s.GetDefaultSoPinValue();
  p.minLength = s.GetSoPinMinLen();
  p.maxLength = s.GetSoPinMaxLen();
  p.useNumbers = s.GetRandomSoPinUseNumbers();
  p.useUppercase = s.GetRandomSoPinUseUppercaseLetters();
  p.useLowercase = s.GetRandomSoPinUseLowercaseLetters();
  p.useSymbols = s.GetRandomSoPinUseSymbols();
  return p;
}

// The serial number is a fixed-width, blank-padded field without a terminating zero, so its size
// goes along.
wxString SerialNumber(const CK_TOKEN_INFO &info) {
  return PaddedUtf8ToString(info.serialNumber, sizeof info.serialNumber);
}

// Throws the first fault of the settings with the workflow's prefix.
void RequireUsable(const wxString &fault, const wxString &prefix) {
  // An empty string means that the check found no fault.
  if (!fault.empty()) throw WorkflowFailure(JoinMessages(prefix, fault));
}

}  // namespace

// PrepareInitialization can end in four ways: a ready job goes to StartInitialization, false means
// that the status is already set, WorkflowFailure brings a text to show here, and
// WorkflowAbandoned means that the slots were rebuilt.
void GORMIKFrame::OnBtnInitializeTokenClick(wxCommandEvent &) {
  const int index = SelectedSlotForWorkflow();
  if (index < 0 || m_bInitializing) return;
  SlotTreeItem &record = m_pTreeItem[index];
  const bool reinitialize = IsTokenUsable(record);
  // Noted before the preparation, which may log the record out. If a logged-in user verifies the
  // SO PIN and then cancels the next dialog, the comparison below adds the logged-out sentence to
  // the cancel message.
  const bool wasLoggedIn = record.IsLoggedIn();
  bool verified = false;
  InitializationJob job;
  wxString text;
  try {
    verified = PrepareInitialization(index, reinitialize, job);
    if (!verified) return;   // the SO verification has told why
  } catch (const WorkflowFailure &failure) {
    text = failure.Text();
    if (reinitialize && wasLoggedIn && !record.IsLoggedIn()) text = JoinMessages(text, LoggedOutSentence());
  } catch (const WorkflowAbandoned &) {
    ResumePoll();
    return;   // the rebuild has set the status and the controls
  }
  if (!text.empty()) {
    ResumePoll();
    UpdateButtons(true, record);
    SetStatus(text);
    return;
  }
  StartInitialization(std::move(job));
}

// Returns true with the job filled, and false only if the SO PIN was not verified. Other obstacles
// leave as exceptions. The job is written only after the dialog has been accepted, so a cancelled
// run leaves it empty.
bool GORMIKFrame::PrepareInitialization(int index, bool reinitialize, InitializationJob &job) {
  SlotTreeItem &record = m_pTreeItem[index];
  const wxString failed = reinitialize ? _("Failed to re-initialize token.") : _("Failed to initialize token.");

  // Nothing the settings hold reaches the token unchecked, and nothing touches the token
  // before they are found usable.
  const PinSettings user = UserPinSettings(*m_pSettings);
  const PinSettings so = SoPinSettings(*m_pSettings);
  RequireUsable(CheckPinPolicy(PIN_ROLE_USER, user), failed);
  RequireUsable(CheckPinPolicy(PIN_ROLE_SO, so), failed);
  const int keyPairs = m_pSettings->GetMaxRsaKeyPairs();
  RequireUsable(CheckKeyPairCount(keyPairs), failed);
  wxString label = m_pSettings->GetTokenLabel();
  // The check below sees the joined label: "Card" with serial number "0012" is tested as
  // "Card_0012".
  if (m_pSettings->GetAppendSerialNumberToLabel()) label += "_" + SerialNumber(record.tokenInfo);
  RequireUsable(CheckInitLabel(label), failed);

  if (reinitialize) {
    if (!VerifySoPinForReinitialize(index)) return false;
  } else {
    // Only a first initialization needs this here, as VerifySoPinForReinitialize leaves the
    // controls disabled itself.
    EnableControls(false);
    SetStatus(_("Preparing to initialize token . . ."));
  }

  const CK_SLOT_INFO &slot = record.slotInfo;
  const wxString slotDescription = PaddedUtf8ToString(slot.slotDescription, sizeof slot.slotDescription);
  InitializeTokenDlg dialog(this,
                            reinitialize ? InitializeTokenDlg::kReinitializeId : InitializeTokenDlg::kInitializeId,
                            reinitialize ? InitializeTokenDlg::kReinitializeName : InitializeTokenDlg::kInitializeName,
                            slotDescription, reinitialize ? TokenLabel(record.tokenInfo) : wxString(),
                            user, so);
  RequireAccepted(RunDialog(dialog),
                  reinitialize ? _("Token has not been re-initialized because the operation was cancelled.")
                               : _("Token has not been initialized because the operation was cancelled."));

  // The job holds copies, so the worker does not depend on m_pTreeItem. What it changes, such as
  // the session, comes back in the outcome.
  job.slotIndex = index;
  job.record = record;
  job.label = label;
  job.userPin = dialog.GetUserPin();
  job.soPin = dialog.GetSoPin();
  job.user = user;
  job.so = so;
  job.maxRsaKeyPairs = keyPairs;
  job.clearCard = dialog.IsClearCardEnabled();
  job.reinitialize = reinitialize;
  // The dialog checked them; what goes to the module is checked here once more.
  RequireUsable(CheckInitPin(PIN_ROLE_USER, job.userPin, user), failed);
  RequireUsable(CheckInitPin(PIN_ROLE_SO, job.soPin, so), failed);
  return true;
}

bool GORMIKFrame::VerifySoPinForReinitialize(int index) {
  SlotTreeItem &record = m_pTreeItem[index];
  const wxString failed = _("Failed to re-initialize token.");
  const wxString cancelled = _("Token has not been re-initialized because the operation was cancelled.");
  bool loggedOut = false;
  try {
    SetStatus(_("Preparing to re-initialize token . . ."));
    EnableControls(false);
    LogInDlg dialog(this, LogInDlg::kSoPinId, LogInDlg::kSoPinName, TokenLabel(record.tokenInfo),
                    GetMaxPinLength(index));
    RequireAccepted(RunDialog(dialog), cancelled);
    SetStatus(_("Verifying SO PIN . . ."));
    OpenSessionIfNone(record, failed);
    if (record.IsLoggedIn()) {
      const CK_RV rv = CallPaused([&] { return m_pCryptoki->LogOut(record.hSession); });
      if (rv != CKR_OK) {
        // The login cannot be trusted any more: closing the session ends whatever is left
        // of it, and the record follows.
        ForgetLogin(record);
        ResumePoll();
        loggedOut = true;
        throw WorkflowFailure(GetCryptokiErrorMessage(rv, failed));
      }
      record.LogOut();
      loggedOut = true;
    }
    SecretText pin(dialog.GetPin());
    bool loggedOutOther = false;
    auto attempt = [&] {
      CK_RV rv = CallPaused([&] { return m_pCryptoki->LogIn(CKU_SO, record.hSession, pin.Get()); });
      if (rv == CKR_USER_ANOTHER_ALREADY_LOGGED_IN && !loggedOutOther) {
        // Once: a module that keeps saying so fails the verification.
        loggedOutOther = true;
        const CK_RV logoutRv = CallPaused([&] { return m_pCryptoki->LogOut(record.hSession); });
        if (logoutRv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(logoutRv, failed));
        if (record.IsLoggedIn()) loggedOut = true;
        record.LogOut();
        rv = CallPaused([&] { return m_pCryptoki->LogIn(CKU_SO, record.hSession, pin.Get()); });
      }
      return rv;
    };
    auto askAgain = [&](CK_RV rv) {
      wxString status = _("The specified SO PIN is incorrect.");
      wxString sentence = GetPinErrorMessage(rv, true, wxString());
      if (loggedOut) {
        status = JoinMessages(status, LoggedOutSentence());
        sentence += "\n" + LoggedOutSentence();
      }
      SetStatus(status);
      dialog.SetStatus(sentence);
      const int result = RunDialog(dialog);
      if (result == wxID_OK) pin.Replace(dialog.GetPin());
      return result;
    };
    RetryWhileWrongPin(attempt, askAgain, {failed, cancelled, true});
    const CK_RV rv = CallPaused([&] { return m_pCryptoki->LogOut(record.hSession); });
    if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, failed));
    UpdateButtons(true, record);
    EnableControls(false);
    SetStatus(_("Preparing to re-initialize token . . ."));
    return true;
  } catch (const WorkflowFailure &failure) {
    wxString text = failure.Text();
    if (loggedOut && !text.Contains(GetPinErrorMessage(CKR_PIN_LOCKED, true, wxString()))) {
      text = JoinMessages(text, LoggedOutSentence());
    }
    // A session that still carries the user's login stays open with it (nothing was
    // asked of the token yet); any other, the SO's included, is closed.
    if (!record.IsLoggedIn() && record.hSession != 0 &&
        CallPaused([&] { return m_pCryptoki->CloseSession(record.hSession); }) == CKR_OK) {
      record.hSession = 0;
    }
    UpdateButtons(true, record);
    SetStatus(text);
    return false;
  } catch (const WorkflowAbandoned &) {
    return false;
  }
}

// After a successful start the controls stay disabled and polling stays paused until
// FinishInitialization restores them on the GUI thread.
void GORMIKFrame::StartInitialization(InitializationJob job) {
  // Both values are copied out now because the job is moved into the worker, and the error path
  // below still needs them.
  const int index = job.slotIndex;
  const bool reinitialize = job.reinitialize;
  // On the GUI thread before the worker exists: no click and no poll can come between.
  m_bInitializing = true;
  PausePoll();
  EnableControls(false);
  m_treSlotList->Disable();
  SetStatus(reinitialize ? _("Re-initializing token . . . Please do not remove card/token.")
                         : _("Initializating token . . . Please do not remove card/token."));
  m_pThrInitialization = std::make_unique<InitializationThread>(
      *m_pCryptoki, std::move(job), [this](InitializationOutcome outcome) {
        // Worker thread: the outcome is taken on the GUI thread. The window joins the
        // worker before it goes, so the window is still there.
        CallAfter([this, outcome]() mutable { FinishInitialization(std::move(outcome)); });
      });
  // If m_startInitialization is set, it starts the worker in place of Run() and its result is
  // treated the same way.
  const wxThreadError error = m_startInitialization ? m_startInitialization(*m_pThrInitialization)
                                                    : m_pThrInitialization->Run();
  if (error == wxTHREAD_NO_ERROR) return;
  // No worker is running, so FinishInitialization will not be called and everything set above is
  // undone here.
  m_pThrInitialization.reset();
  m_bInitializing = false;
  ResumePoll();
  UpdateButtons(true, m_pTreeItem[index]);
  SetStatus(GetThreadErrorMessage(error, reinitialize ? _("Failed to re-initialize token.")
                                                      : _("Failed to initialize token.")));
}

// Runs on the GUI thread once the worker has delivered its outcome. Joining first makes sure that
// the thread has ended before its object is destroyed.
void GORMIKFrame::FinishInitialization(InitializationOutcome outcome) {
  if (m_pThrInitialization) {
    m_pThrInitialization->Join();
    m_pThrInitialization.reset();
  }
  SlotTreeItem &record = m_pTreeItem[outcome.slotIndex];
  // Taken over after a failure too, since the worker had only a copy of the record and its session
  // may differ by now.
  record.hSession = outcome.session;
  if (outcome.initialized) {
    // Logins made with the old PINs have ended on the token.
    record.LogOut();
    SetStatus(_("Updating token information . . ."));
    ClearSlotTokenInfo();
    // If the new information could not be read, the list stays empty and does not show the data
    // from before the initialization.
    if (outcome.infoRead) {
      record.tokenInfo = outcome.info;
      record.tokenRv = CKR_OK;
      RefillSlotTokenInfo(record);
    }
  }
  UpdateButtons(true, record);
  AutoSizeColumns();
  // Set after the refill so that the final result replaces the "Updating" message.
  SetStatus(outcome.text);
  ResumePoll();
  // Cleared last: until here selection changes and ordinary closing are vetoed and the tray menu
  // is off, so none of them meets a half-updated record.
  m_bInitializing = false;
}
