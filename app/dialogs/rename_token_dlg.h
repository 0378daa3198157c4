// Shows the token's current label and collects a new one, checked by the label validator.
#pragma once

#include "app/dialogs/token_dialog.h"

class RenameTokenDlg : public TokenDialog {
 public:
  static const wxWindowID ID_LBL_CURRENT_LABEL;
  static const wxWindowID ID_TXT_CURRENT_LABEL;
  static const wxWindowID ID_LBL_NEW_LABEL;
  static const wxWindowID ID_TXT_NEW_LABEL;
  static const wxWindowID ID_LBL_STATUS;
  static const wxWindowID ID_BTN_LEFT;
  static const wxWindowID ID_BTN_RIGHT;

  static constexpr wxWindowID kWindowId = 0x444;
  static constexpr const char *kWindowName = "GORMIK_RENAME_TOKEN_DLG";
  // A token label's field holds 32 characters.
  static constexpr unsigned long kLabelLength = 32;

  RenameTokenDlg(wxWindow *parent, wxWindowID id, const wxString &name, wxString currentLabel);
  ~RenameTokenDlg() override;

  // Exactly as typed; empty until OK accepted it.
  wxString GetNewLabel() const { return m_strNewLabel; }

 private:
  void CreateControls();
  void OnOkClick(wxCommandEvent &event);
  void Accept();
  void OnInitDialog(wxInitDialogEvent &event);

  wxString m_strCurrentLabel;
  wxString m_strNewLabel;
  wxTextCtrl *m_txtCurrentLabel = nullptr;
  wxTextCtrl *m_txtNewLabel = nullptr;
};
