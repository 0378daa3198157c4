// What the main window's token workflows share: running a dialog, ending a workflow with
// its text, module calls with polling paused, and the session and login of a record.
#include "app/frame/gormik_frame.h"

#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include "app/frame/workflow_rules.h"
#include "token/messages.h"
#include "token/veld_cryptoki.h"

int GORMIKFrame::RunDialog(wxDialog &dialog) { return m_dialogRunner->Run(dialog); }

int GORMIKFrame::SelectedSlotForWorkflow() {
  const int index = GetSelectedSlotIndex();
  if (index < 0) SetStatus(_("Invalid selection."));
  return index;
}

namespace {

// Steps may throw with polling paused: every way out of a workflow ends the pause, an
// unexpected exception as well.
class PollResumer {
 public:
  explicit PollResumer(GORMIKFrame &frame) : m_frame(frame) {}
  ~PollResumer() { m_frame.ResumePoll(); }
  PollResumer(const PollResumer &) = delete;
  PollResumer &operator=(const PollResumer &) = delete;

 private:
  GORMIKFrame &m_frame;
};

}  // namespace

void GORMIKFrame::RunTokenWorkflow(int index, bool focusTree,
                                   const std::function<wxString()> &work) {
  const PollResumer resumer(*this);
  wxString text;
  try {
    text = work();
  } catch (const WorkflowFailure &failure) {
    text = failure.Text();
  } catch (const WorkflowAbandoned &) {
    return;   // the rebuild has set the status and the controls
  }
  UpdateButtons(true, m_pTreeItem[index]);
  SetStatus(text);
  if (focusTree) m_treSlotList->SetFocus();
}

CK_RV GORMIKFrame::CallPaused(const std::function<CK_RV()> &call) {
  PausePoll();
  const CK_RV rv = call();
  ResumePoll();
  return rv;
}

void GORMIKFrame::OpenSessionIfNone(SlotTreeItem &record, const wxString &prefix) {
  if (record.hSession != 0) return;
  CK_SESSION_HANDLE session = 0;
  const CK_RV rv = CallPaused([&] { return m_pCryptoki->OpenSession(record.slotId, &session); });
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, prefix));
  record.hSession = session;
}

void GORMIKFrame::ForgetLogin(SlotTreeItem &record) {
  record.LogOut();
  if (record.hSession == 0) return;
  PausePoll();
  if (m_pCryptoki->CloseSession(record.hSession) == CKR_OK) record.hSession = 0;
}

bool GORMIKFrame::LogOutForPinCheck(SlotTreeItem &record, const wxString &prefix) {
  PausePoll();
  if (!record.IsLoggedIn()) return false;
  const CK_RV rv = m_pCryptoki->LogOut(record.hSession);
  // A token that logged the user out on its own has no login left for the record to keep.
  if (rv == CKR_USER_NOT_LOGGED_IN) ForgetLogin(record);
  if (rv != CKR_OK) throw WorkflowFailure(GetCryptokiErrorMessage(rv, prefix));
  record.LogOut();
  return true;
}

wxString GORMIKFrame::LogInAgainWithNewPin(SlotTreeItem &record, const wxString &newPin,
                                           const wxString &changedText) {
  // The token holds the new PIN from here on: a later failure is told after the change.
  PausePoll();
  CK_RV rv = m_pCryptoki->LogOut(record.hSession);
  if (rv != CKR_OK) {
    // Closing the session ends the login that the old PIN opened, whatever the token says.
    ForgetLogin(record);
    throw WorkflowFailure(
        JoinMessages(changedText, GetCryptokiErrorMessage(rv, _("Failed to logout."))));
  }
  record.LogOut();
  rv = m_pCryptoki->LogIn(CKU_USER, record.hSession, newPin);
  if (rv != CKR_OK) {
    throw WorkflowFailure(JoinMessages(changedText, PinFailureText(rv, false, _("Failed to login."))));
  }
  record.LogIn(newPin);
  return changedText;
}

void GORMIKFrame::RefillSlotTokenInfo(const SlotTreeItem &record) {
  m_lstSlotTokenInfo->DeleteAllItems();
  InsertDetailsRows(DescribeSlot(record, CKR_OK).values);
  AutoSizeColumns();
}
