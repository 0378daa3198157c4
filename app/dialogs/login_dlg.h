// Collects one secret: the User PIN for a login, the SO PIN before a re-initialisation, or a
// certificate file's password. The caller's window id and name together choose the mode,
// which sets the header, the caption and the text shown for an empty field. Only empty
// input is refused; the caller verifies the secret and may show the dialog again with a
// failure text in its status line.
#pragma once

#include "app/dialogs/token_dialog.h"

class wxPanel;

class LogInDlg : public TokenDialog {
 public:
  static const wxWindowID ID_LBL_HEADER;
  static const wxWindowID ID_PNL_LOGIN_HEADER;
  static const wxWindowID ID_TXT_PIN;
  static const wxWindowID ID_LBL_STATUS;
  static const wxWindowID ID_BTN_LEFT;
  static const wxWindowID ID_BTN_RIGHT;

  // The identities of the three modes.
  static constexpr wxWindowID kUserPinId = 0x1111;
  static constexpr const char *kUserPinName = "GORMIK_LOGIN_DLG";
  static constexpr wxWindowID kSoPinId = 0x1122;
  static constexpr const char *kSoPinName = "GORMIK_SO_VERIFICATION_DLG_NAME";
  static constexpr wxWindowID kPasswordId = 0x1133;
  static constexpr const char *kPasswordName = "GORMIK_CERTIFICATE_PASSWORD_VERIFICATION_DLG_NAME";

  // maxLength: the characters the field takes (the token's 16 or 8, 100 for a password).
  LogInDlg(wxWindow *parent, wxWindowID id, const wxString &name, wxString label, int maxLength);
  ~LogInDlg() override;

  // The accepted input exactly as typed; empty until OK accepted it.
  wxString GetPin() const { return m_strPin; }
  // The mode's text for an empty field, translated; empty when no mode holds.
  wxString GetEmptyInputText() const;

 private:
  enum class Mode { None, UserPin, SoPin, Password };
  static Mode ModeOf(wxWindowID id, const wxString &name);

  void CreateControls();
  wxString HeaderText(const wxString &label) const;
  wxString CaptionText(const wxString &label) const;

  void Accept(wxCommandEvent &event);
  void OnInit(wxInitDialogEvent &event);

  wxStaticText *m_lblHeader = nullptr;
  wxPanel *m_pnlLoginHeader = nullptr;
  wxTextCtrl *m_txtPin = nullptr;
  wxString m_strPin;
  Mode m_mode = Mode::None;
};
