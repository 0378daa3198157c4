// The secret key manager's actions: Add and Edit through the properties dialog, Delete and
// Delete All.
#include <memory>

#include <wx/listctrl.h>

#include "app/managers/secret_key_manager_dlg.h"
#include "app/managers/secret_key_properties_dlg.h"
#include "token/messages.h"
#include "token/random_pin.h"
#include "token/veld_cryptoki.h"

namespace {

// The module's answer to a key length the token does not take.
constexpr CK_RV kBadKeyLength = 0xFFFFFFFE;

struct DestroyDialog {
  void operator()(wxDialog *dialog) const { dialog->Destroy(); }
};

wxString WithQuestion(const wxString &consequence) {
  return wxString::Format("%s %s", consequence, _("Do you still want to continue?"));
}

}  // namespace

bool SecretKeyManagerDlg::RunProperties(bool editMode, const SecretKeyInfo &shown,
                                        const wxString &cancelledText, SecretKeyInfo &result) {
  int answer = wxID_IGNORE;
  {
    const std::unique_ptr<SecretKeyPropertiesDlg, DestroyDialog> dialog(new SecretKeyPropertiesDlg(
        this, SecretKeyPropertiesDlg::kWindowId, SecretKeyPropertiesDlg::kWindowName, editMode,
        shown));
    answer = m_runProperties ? m_runProperties(*dialog) : dialog->ShowModal();
    if (answer == wxID_OK) result = dialog->m_keyInfo;
    // Destroy only schedules the deletion; the value goes now.
    WipeString(dialog->m_keyInfo.strKeyValue);
  }
  Enable();
  if (answer != wxID_OK && answer != wxID_NO) throw ManagerActionAbandoned{};
  try {
    CheckLogin(cancelledText);
  } catch (...) {
    WipeString(result.strKeyValue);
    throw;
  }
  if (answer == wxID_NO) throw ManagerFailure(JoinMessages(cancelledText, wxEmptyString));
  return true;
}

std::size_t SecretKeyManagerDlg::StartOnSelectedKey(const wxString &pleaseSelect) {
  EnableControls(false);
  ShowInfoText(wxEmptyString);
  if (m_nSelected < 0 || static_cast<std::size_t>(m_nSelected) >= m_keys.Count()) {
    throw ManagerFailure(JoinMessages(pleaseSelect, wxEmptyString));
  }
  return static_cast<std::size_t>(m_nSelected);
}

void SecretKeyManagerDlg::OnBtnAddClick(wxCommandEvent &) {
  RunAction([this] {
    try {
      EnableControls(false);
      ShowInfoText(wxEmptyString);
      const wxString cancelled = _("No secret key has been added because the operation was cancelled.");
      CheckLogin(cancelled);
      ShowInfoText(_("Preparing to add a secret key . . ."));
      const SecretKeyInfo shown = m_keys.Count() ? m_keys.Keys().front() : SecretKeyInfo{};
      SecretKeyInfo key;
      RunProperties(false, shown, cancelled, key);
      {
        const BusyPause busy(*this);
        EnableControls(false);
        ShowInfoText(_("Adding the secret key . . ."));
        const CK_RV rv = CreateSecretKey(Cryptoki(), Session(), key);   // wipes the value
        if (rv == CKR_DEVICE_MEMORY || rv == kBadKeyLength) {
          throw ManagerFailure(GetSecretKeyErrorMessage(rv, _("Failed to add the secret key.")));
        }
        if (rv != CKR_OK) {
          throw ManagerFailure(GetCryptokiErrorMessage(rv, _("Failed to add the secret key.")));
        }
        ShowInfoText(_("Refreshing secret key list . . ."));
        Refresh(_("Failed to refresh secret key list."));
        FillSecretKeyList();
      }
      EnableControls(true);
      ShowInfoText(_("Secret key has been added successfully."));
    } catch (const ManagerFailure &) {
      m_nSelected = -1;
      throw;
    }
  });
}

void SecretKeyManagerDlg::OnBtnEditClick(wxCommandEvent &) {
  RunAction([this] {
    const std::size_t index = StartOnSelectedKey(_("Please select a secret key to be edited."));
    const wxString cancelled = _("Secret key has not been edited because the operation was cancelled.");
    CheckLogin(cancelled);
    ShowInfoText(_("Preparing to edit the secret key . . ."));
    SecretKeyInfo edited;
    RunProperties(true, m_keys.Keys()[index], cancelled, edited);
    WipeString(edited.strKeyValue);   // an edit never sends the value
    const CK_OBJECT_HANDLE handle = m_keys.Handles()[index];
    {
      const BusyPause busy(*this);
      EnableControls(false);
      ShowInfoText(_("Editing the secret key . . ."));
      const CK_RV rv = EditSecretKey(Cryptoki(), Session(), handle, edited);
      if (rv != CKR_OK) throw ManagerFailure(GetCryptokiErrorMessage(rv, _("Failed to edit the secret key.")));
      ShowInfoText(_("Refreshing secret key list . . ."));
      Refresh(_("Failed to edit the secret key."));
      FillSecretKeyList();
    }
    EnableControls(true);
    ShowInfoText(_("Secret key has been edited successfully."));
  });
}

void SecretKeyManagerDlg::OnBtnDeleteClick(wxCommandEvent &) {
  RunAction([this] {
    const std::size_t index = StartOnSelectedKey(_("Please select a secret key to be deleted."));
    const wxString failure = _("Failed to delete the secret key.");
    CheckLogin(failure);
    ShowInfoText(_("Preparing to delete secret key . . ."));
    const CK_OBJECT_HANDLE handle = m_keys.Handles()[index];
    Confirm(_("Delete Secret Key"),
            WithQuestion(_("Such action can make the application that created this secret key to stop working.")),
            failure, _("Secret key has not been deleted because the operation was cancelled."));
    {
      const BusyPause busy(*this);
      EnableControls(false);
      ShowInfoText(_("Deleting the secret key . . ."));
      const CK_RV rv = Cryptoki().DestroyObject(Session(), handle);
      if (rv != CKR_OK) throw ManagerFailure(GetCryptokiErrorMessage(rv, failure));
      ShowInfoText(_("Refreshing secret key list . . ."));
      Refresh(failure);
      FillSecretKeyList();
      if (m_keys.Count() == 0) SetDefaultColumnWidths();
    }
    EnableControls(true);
    ShowInfoText(_("Secret key has been deleted successfully."));
  });
}

void SecretKeyManagerDlg::OnBtnDeleteAllClick(wxCommandEvent &) {
  RunAction([this] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    if (m_keys.Count() == 0) {
      throw ManagerFailure(JoinMessages(_("Please select a secret key to be deleted."), wxEmptyString));
    }
    const bool one = m_keys.Count() == 1;
    const wxString failure = one ? _("Failed to delete the secret key.") : _("Failed to delete all secret keys.");
    ShowInfoText(one ? _("Preparing to delete secret key . . .") : _("Preparing to delete all secret keys . . ."));
    CheckLogin(_("Failed to delete all secret keys."));
    Confirm(one ? _("Delete Secret Key") : _("Delete All Secret Keys"),
            WithQuestion(one ? _("Such action can make the application that created this secret key to stop working.")
                             : _("Such action can make the application that created these secret keys to stop working.")),
            _("Failed to delete all secret keys."),
            _("No secret key has been deleted because the operation was cancelled."));
    {
      const BusyPause busy(*this);
      EnableControls(false);
      ShowInfoText(one ? _("Deleting the secret key . . .") : _("Deleting all secret keys . . ."));
      for (const CK_OBJECT_HANDLE handle : m_keys.Handles()) {
        const CK_RV rv = Cryptoki().DestroyObject(Session(), handle);
        if (rv != CKR_OK) throw ManagerFailure(GetCryptokiErrorMessage(rv, failure));
      }
      m_keys.Clear();
      m_lstItems->DeleteAllItems();
      m_nSelected = -1;
      SetDefaultColumnWidths();
    }
    EnableControls(true);
    ShowInfoText(one ? _("Secret key has been deleted successfully.")
                     : _("All secret keys have been deleted successfully."));
  });
}
