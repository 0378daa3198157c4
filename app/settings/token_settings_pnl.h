// The label, serial-number suffix and RSA key-pair count that a token receives when it is
// initialised. The page checks the label on every change and shows the one problem in its
// red error line; it is valid exactly when that line is empty. It writes nothing.
#pragma once

#include <wx/panel.h>

#include "app/settings/page_parts.h"
#include "settings/settings_records.h"

class GORMIKSettings;
class wxCheckBox;
class wxStaticText;
class wxTextCtrl;

class TokenSettingsPnl : public wxPanel {
 public:
  static const long ID_STATICTEXT2;
  static const long ID_PANEL1;
  static const long ID_TEXTCTRL1;
  static const long ID_CHECKBOX1;
  static const long ID_CHECKBOX2;
  static const long ID_STATICTEXT1;
  static const long ID_TEXTCTRL2;
  static const long ID_SPINBUTTON1;
  static const long ID_STATICTEXT3;

  // The token's label field holds 32 bytes; "_" and a serial number of up to 16 characters
  // leave 15 for the label.
  static constexpr int kLabelLength = 32;
  static constexpr int kLabelLengthWithSerial = kLabelLength - 1 - 16;

  explicit TokenSettingsPnl(wxWindow *parent);

  void LoadSettings(const GORMIKSettings &store);
  void GetSettings(TokenSettings &settings) const;
  bool IsValid() const;
  void SetErrorText(const wxString &text);

 private:
  void OnLabelChanged(wxCommandEvent &event);
  void OnAppendSerialNumber(wxCommandEvent &event);
  void OnUseDefaultLabel(wxCommandEvent &event);
  void OnKeyPairsSpin(wxSpinEvent &event);

  wxTextCtrl *m_txtLabel = nullptr;
  wxCheckBox *m_chkAppendSerial = nullptr;
  wxCheckBox *m_chkUseDefault = nullptr;
  settings_pages::NumberSpin m_keyPairs;
  wxStaticText *m_lblError = nullptr;
};
