// Collects a PIN change for the User PIN or the SO PIN: the current PIN, the new PIN and
// its confirmation. After a login with the default User PIN the caller already knows the
// current PIN: the current-PIN row is then hidden and the header says why the change is
// asked for. The entry is checked in a fixed order and refused in the red status line.
#pragma once

#include "app/dialogs/pin_check_texts.h"
#include "app/dialogs/token_dialog.h"

class wxPanel;

class ChangePinDlg : public TokenDialog {
 public:
  static const wxWindowID ID_LBL_HEADER;
  static const wxWindowID ID_PNL_HEADER;
  static const wxWindowID ID_LBL_CURRENT_PIN;
  static const wxWindowID ID_TXT_CURRENT_PIN;
  static const wxWindowID ID_IMG_CURRENT_PIN_CHECKER;
  static const wxWindowID ID_LBL_NEW_PIN;
  static const wxWindowID ID_TXT_NEW_PIN;
  static const wxWindowID ID_IMG_NEW_PIN_CHECKER;
  static const wxWindowID ID_LBL_NEW_PIN_COPY;
  static const wxWindowID ID_TXT_NEW_PIN_COPY;
  static const wxWindowID ID_IMG_NEW_PIN_COPY_CHECKER;
  static const wxWindowID ID_LBL_STATUS;
  static const wxWindowID ID_BTN_LEFT;
  static const wxWindowID ID_BTN_RIGHT;

  static constexpr wxWindowID kWindowId = 0x3333;
  static constexpr const char *kWindowName = "GORMIK_CHANGE_PIN_DLG";

  // role: PIN_ROLE_USER or PIN_ROLE_SO. minLength and maxLength bound the new PIN,
  // currentMaxLength the current-PIN field. Without askCurrentPin, currentPin is the one
  // the change starts from.
  ChangePinDlg(wxWindow *parent, wxWindowID id, const wxString &name, wxString label,
               std::int32_t role, std::int32_t minLength, std::int32_t maxLength,
               std::int32_t currentMaxLength, bool askCurrentPin, wxString currentPin);
  ~ChangePinDlg() override;

  // Empty until OK accepted the entry.
  wxString GetCurrentPin() const { return m_strCurrentPin; }
  wxString GetNewPin() const { return m_strNewPin; }

  // The status text for a refused entry; empty for other roles or results.
  wxString GetErrorText(std::int32_t role, PinCheckResult result) const;

 private:
  void CreateControls();
  void ApplyRole(const wxString &label);
  void ApplyHeader();
  void AlignLabelColumns();

  void OnOkClick(wxCommandEvent &event);
  void Accept();
  void FocusAfter(PinCheckResult result);
  void OnInitDialog(wxInitDialogEvent &event);

  std::int32_t m_role;
  bool m_askCurrentPin;
  std::int32_t m_minLength;
  std::int32_t m_maxLength;
  std::int32_t m_currentMaxLength;
  wxString m_strSuppliedPin;
  wxString m_strNewPin;
  wxString m_strCurrentPin;

  wxPanel *m_pnlHeader = nullptr;
  wxStaticText *m_lblHeader = nullptr;
  wxSizer *m_currentRow = nullptr;
  wxStaticText *m_lblCurrentPin = nullptr;
  wxTextCtrl *m_txtCurrentPin = nullptr;
  wxStaticText *m_lblNewPin = nullptr;
  wxTextCtrl *m_txtNewPin = nullptr;
  wxStaticText *m_lblNewPinCopy = nullptr;
  wxTextCtrl *m_txtNewPinCopy = nullptr;
};
