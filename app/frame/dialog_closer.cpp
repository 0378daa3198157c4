#include "app/frame/dialog_closer.h"

#include <algorithm>

#include <wx/dialog.h>
#include <wx/toplevel.h>

#include "token/test_log.h"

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

wxDialog *FindDialog(wxWindowID id, const wxString &name) {
  for (wxWindow *window : wxTopLevelWindows) {
    if (window->GetId() != id || window->IsBeingDeleted()) continue;
    auto *dialog = dynamic_cast<wxDialog *>(window);
    if (dialog && dialog->GetName() == name) return dialog;
  }
  return nullptr;
}

void EndModalDialog(wxDialog &dialog) {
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
  return wxID_NONE;
}

void ModalDialogStack::Exit(wxDialog *dialog) {
  // The dialog's loop has returned: the loop under it is the innermost again.
  m_running.erase(std::remove_if(m_running.begin(), m_running.end(),
                                 [dialog](const wxWeakRef<wxDialog> &r) { return r == dialog; }),
                  m_running.end());
  EndInnermostIfAsked();
}

void ModalDialogStack::Prune() {
  // A dialog that a hook answered without showing never reports its end; it is gone now.
  auto gone = [](const wxWeakRef<wxDialog> &r) { return !r; };
  m_running.erase(std::remove_if(m_running.begin(), m_running.end(), gone), m_running.end());
  m_toEnd.erase(std::remove_if(m_toEnd.begin(), m_toEnd.end(), gone), m_toEnd.end());
}

bool ModalDialogStack::IsAskedToEnd(const wxDialog *dialog) const {
  return std::any_of(m_toEnd.begin(), m_toEnd.end(),
                     [dialog](const wxWeakRef<wxDialog> &r) { return r == dialog; });
}

void ModalDialogStack::EndInnermostIfAsked() {
  Prune();
  if (m_running.empty()) return;
  wxDialog *innermost = m_running.back();
  // A native box over it cannot be ended from here: the chain goes on when the user
  // closes it.
  if (!IsAskedToEnd(innermost) || !innermost->IsModal()) return;
  m_toEnd.erase(std::remove_if(m_toEnd.begin(), m_toEnd.end(),
                               [innermost](const wxWeakRef<wxDialog> &r) { return r == innermost; }),
                m_toEnd.end());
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
  for (auto it = found; it != m_running.end(); ++it) {
    if (!IsAskedToEnd(*it)) m_toEnd.push_back(*it);
  }
  EndInnermostIfAsked();
}

void ModalDialogStack::EndDialogIfOpen(wxWindowID id, const wxString &name) {
  wxDialog *dialog = FindDialog(id, name);
  if (!dialog || IsAskedToEnd(dialog)) return;
  if (dialog->IsModal()) {
    EndWithNested(*dialog);
  } else {
    theTestLog.Log("\t>>>>>>Close and Destroy3 - !win_dlg->IsModal()", true);
    dialog->Close();
  }
}

bool ModalDialogStack::HasRemainingDialog() {
  Prune();
  return std::any_of(m_running.begin(), m_running.end(),
                     [this](const wxWeakRef<wxDialog> &r) { return !IsAskedToEnd(r); });
}
