// The SO sets a new User PIN, typed twice, and proves the authority with the current SO
// PIN. The SO PIN is only required to be non-empty; its checks are the module's.
#pragma once

#include "app/dialogs/token_dialog.h"

#include <cstdint>

class UnlockPinDlg : public TokenDialog {
 public:
  static const wxWindowID ID_PANEL1;
  static const wxWindowID ID_LBL_USER_PIN;
  static const wxWindowID ID_TXT_USER_PIN;
  static const wxWindowID ID_STATICBITMAP2;
  static const wxWindowID ID_STATICTEXT3;
  static const wxWindowID ID_TXT_USER_PIN_COPY;
  static const wxWindowID ID_STATICBITMAP1;
  static const wxWindowID ID_STATICLINE1;
  static const wxWindowID ID_STATICTEXT2;
  static const wxWindowID ID_PANEL2;
  static const wxWindowID ID_STATICTEXT4;
  static const wxWindowID ID_TEXTCTRL3;
  static const wxWindowID ID_STATICBITMAP3;
  static const wxWindowID ID_LBL_STATUS;
  static const wxWindowID ID_BTN_LEFT;
  static const wxWindowID ID_BTN_RIGHT;

  static constexpr wxWindowID kWindowId = 0x5555;
  static constexpr const char *kWindowName = "GORMIK_UNLOCK_PIN_DLG";

  UnlockPinDlg(wxWindow *parent, wxWindowID id, const wxString &name, wxString label);
  ~UnlockPinDlg() override;

  // Before the first show: the new PIN's range and the SO PIN field's length.
  void SetPinLimits(std::int32_t minLength, std::int32_t maxLength, std::int32_t soMaxLength);
  // The text goes to the status line; with clear, the three fields are emptied and the
  // new-PIN field takes the focus, ready for the next show.
  void ShowError(wxString text, bool clear);

  // Empty until OK accepted the entry.
  wxString GetSoPin() const { return m_strSoPin; }
  wxString GetNewPin() const { return m_strNewPin; }

 private:
  void CreateControls();
  wxSizer *CreateUserPinPart(wxWindow *box);
  wxSizer *CreateSoPinPart(wxWindow *box);

  void OnOkClick(wxCommandEvent &event);
  void Accept();
  void OnInitDialog(wxInitDialogEvent &event);

  std::int32_t m_minLength = 0;
  std::int32_t m_maxLength = 0;
  wxString m_strNewPin;
  wxString m_strSoPin;

  wxTextCtrl *m_txtUserPin = nullptr;
  wxTextCtrl *m_txtUserPinCopy = nullptr;
  wxTextCtrl *m_txtSoPin = nullptr;
  wxStaticText *m_lblUserPinCopy = nullptr;
  wxStaticText *m_lblSoPin = nullptr;
};
