/*
 * Ends open dialogs from outside, although modal loops can only return from the innermost
 * outwards. The toolkit's modal hook reports each start and end through Enter and Exit, which keep
 * the running dialogs in order. A request marks a dialog and those above it, ends the innermost,
 * and each Exit then ends the next. A window can wait to be enabled until every running dialog has
 * been asked to end.
 */
#include "app/frame/dialog_closer.h"

#include <algorithm>

#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "token/test_log.h"

// Id and name must both equal those of the dialog, such as 0x444 in RenameTokenDlg. The cast is
// needed because 0xFFFF1111 does not fit a signed 32-bit id and braces refuse a narrowing.
const std::array<StaleDialog, 13> kStaleDialogs = {{
    {static_cast<wxWindowID>(0xFFFF1111), "GORMIK_MESSAGE_BOX_DLG"},
    {0x22, "GORMIK_SECRET_KEY_PROPERTIES_DLG"},
    {0x1111, "GORMIK_LOGIN_DLG"},
    {0x1122, "GORMIK_SO_VERIFICATION_DLG_NAME"},
    {0x1133, "GORMIK_CERTIFICATE_PASSWORD_VERIFICATION_DLG_NAME"},
    {0x2222, "GORMIK_INITIALIZE_TOKEN_DLG"},
    {0x2211, "GORMIK_REINITIALIZE_TOKEN_DLG"},
    {0x3333, "GORMIK_CHANGE_PIN_DLG"},
    {0x444, "GORMIK_RENAME_TOKEN_DLG"},
    {0x5555, "GORMIK_UNLOCK_PIN_DLG"},
    {0x6666, "GORMIK_CERTIFICATE_MANAGER_DLG"},
    {0x7777, "GORMIK_DATA_OBJECT_MANAGER_DLG"},
    {0x8888, "GORMIK_SECRET_KEY_MANAGER_DLG"},
}};

namespace {

bool Holds(const std::vector<wxWeakRef<wxDialog>> &dialogs, const wxDialog *dialog) {
  // A reference to a destroyed dialog reads as null, so it matches no live dialog.
  return std::any_of(dialogs.begin(), dialogs.end(),
                     [dialog](const wxWeakRef<wxDialog> &r) { return r == dialog; });
}

void Remove(std::vector<wxWeakRef<wxDialog>> &dialogs, const wxDialog *dialog) {
  dialogs.erase(std::remove_if(dialogs.begin(), dialogs.end(),
                               [dialog](const wxWeakRef<wxDialog> &r) { return r == dialog; }),
                dialogs.end());
}

wxDialog *FindDialog(wxWindowID id, const wxString &name) {
  for (wxWindow *window : wxTopLevelWindows) {
    if (window->GetId() != id || window->IsBeingDeleted()) continue;
    auto *dialog = dynamic_cast<wxDialog *>(window);
    if (dialog && dialog->GetName() == name) return dialog;
  }
  return nullptr;
}

void EndModalDialog(wxDialog &dialog) {
  // Copied first, so that the second log line does not need the dialog after it was ended.
  const wxString name = dialog.GetName();
  theTestLog.Write("\t\t>> Destroy ", name.utf8_str(), true);
  dialog.EndModal(wxID_IGNORE);
  theTestLog.Write(name.utf8_str(), "\t\tOK!!", true);
}

}  // namespace

ModalDialogStack::ModalDialogStack() { Register(); }

ModalDialogStack::~ModalDialogStack() { Unregister(); }

int ModalDialogStack::Enter(wxDialog *dialog) {
  m_running.emplace_back(dialog);
  // Any other value would make the toolkit skip the dialog and return that value from ShowModal.
  return wxID_NONE;
}

void ModalDialogStack::Exit(wxDialog *dialog) {
  // The dialog's loop has returned: the loop under it is the innermost again.
  Remove(m_running, dialog);
  Remove(m_toEnd, dialog);
  Remove(m_ended, dialog);
  // The next dialog is ended before the check for enabling, so one Exit carries the chain a single
  // step further.
  EndInnermostIfAsked();
  EnableIfNoneRemains();
}

void ModalDialogStack::Prune() {
  // A dialog that a hook answered without showing never reports its end; it is gone now.
  auto gone = [](const wxWeakRef<wxDialog> &r) { return !r; };
  m_running.erase(std::remove_if(m_running.begin(), m_running.end(), gone), m_running.end());
  m_toEnd.erase(std::remove_if(m_toEnd.begin(), m_toEnd.end(), gone), m_toEnd.end());
  m_ended.erase(std::remove_if(m_ended.begin(), m_ended.end(), gone), m_ended.end());
}

bool ModalDialogStack::IsAskedToEnd(const wxDialog *dialog) const {
  return Holds(m_toEnd, dialog) || Holds(m_ended, dialog);
}

void ModalDialogStack::EndInnermostIfAsked() {
  Prune();
  if (m_running.empty()) return;
  wxDialog *innermost = m_running.back();
  // If the innermost dialog was not asked to end, nothing happens now; its own Exit comes back
  // here later.
  if (!Holds(m_toEnd, innermost) || !innermost->IsModal()) return;
  Remove(m_toEnd, innermost);
  // Moved to the ended list before EndModal, so a second request in the meantime finds it there
  // and does not end it twice.
  m_ended.emplace_back(innermost);
  EndModalDialog(*innermost);
}

void ModalDialogStack::EndWithNested(wxDialog &dialog) {
  Prune();
  const auto found = std::find_if(m_running.begin(), m_running.end(),
                                  [&dialog](const wxWeakRef<wxDialog> &r) { return r == &dialog; });
  if (found == m_running.end()) {
    EndModalDialog(dialog);   // its loop started before this window watched
    return;
  }
  // A native box over it cannot be ended from here: it stays open over the window, and
  // the chain goes on when the user closes it.
  for (auto it = found; it != m_running.end(); ++it) {
    if (!IsAskedToEnd(*it) && (*it)->IsModal()) m_toEnd.push_back(*it);
  }
  EndInnermostIfAsked();
}

void ModalDialogStack::EndDialogIfOpen(wxWindowID id, const wxString &name) {
  wxDialog *dialog = FindDialog(id, name);
  // A dialog may still be listed as a window while its loop unwinds; a repeated request for it is
  // ignored.
  if (!dialog || IsAskedToEnd(dialog)) return;
  if (dialog->IsModal()) {
    EndWithNested(*dialog);
  } else {
    theTestLog.Log("\t>>>>>>Close and Destroy3 - !win_dlg->IsModal()", true);
    dialog->Close();
  }
}

bool ModalDialogStack::IsAnyRunning() const {
  // This method is const and cannot prune, so it skips dead references itself.
  return std::any_of(m_running.begin(), m_running.end(),
                     [](const wxWeakRef<wxDialog> &r) { return r.get() != nullptr; });
}

bool ModalDialogStack::HasRemainingDialog() {
  Prune();
  // Dialogs already asked to end do not count, even if their loops have not returned yet.
  return std::any_of(m_running.begin(), m_running.end(),
                     [this](const wxWeakRef<wxDialog> &r) { return !IsAskedToEnd(r); });
}

void ModalDialogStack::EnableWhenNoneRemains(wxWindow &window) {
  // One window is remembered at a time; a later call replaces it. It is enabled at once if nothing
  // remains.
  m_toEnable = &window;
  EnableIfNoneRemains();
}

void ModalDialogStack::EnableIfNoneRemains() {
  if (!m_toEnable || HasRemainingDialog()) return;
  wxWindow *window = m_toEnable;
  // Cleared first, so that each request enables the window at most once.
  m_toEnable = nullptr;
  if (!window->IsBeingDeleted()) window->Enable(true);
}
