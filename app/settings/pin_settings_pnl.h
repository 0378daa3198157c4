// The PIN policy of one role (User PIN or SO PIN) for a token initialisation: the kind of
// PIN, the default value with its strength, the error limit, the length limits and the
// character classes of a random PIN. The page shows its one current problem in a red error
// line and is valid exactly when that line is empty. It writes nothing.
#pragma once

#include <wx/panel.h>

#include "app/settings/page_parts.h"
#include "settings/settings_records.h"

class GORMIKSettings;
class wxCheckBox;
class wxChoice;
class wxSizer;
class wxStaticBoxSizer;
class wxStaticText;
class wxTextCtrl;

class PinSettingsPnl : public wxPanel {
 public:
  static const long ID_PANEL1;
  static const long ID_STATICTEXT5;
  static const long ID_STATICTEXT4;
  static const long ID_CHOICE1;
  static const long ID_PANEL2;
  static const long ID_STATICTEXT8;
  static const long ID_TEXTCTRL2;
  static const long ID_TEXTCTRL1;
  static const long ID_STATICTEXT6;
  static const long ID_STATICTEXT7;
  static const long ID_CHECKBOX6;
  static const long ID_CHECKBOX7;
  static const long ID_STATICTEXT1;
  static const long ID_TEXTCTRL3;
  static const long ID_SPINBUTTON1;
  static const long ID_STATICTEXT3;
  static const long ID_TEXTCTRL6;
  static const long ID_SPINBUTTON4;
  static const long ID_STATICTEXT2;
  static const long ID_TEXTCTRL4;
  static const long ID_SPINBUTTON2;
  static const long ID_CHECKBOX1;
  static const long ID_CHECKBOX2;
  static const long ID_CHECKBOX3;
  static const long ID_CHECKBOX4;
  static const long ID_CHECKBOX5;
  static const long ID_STATICTEXT9;

  static constexpr const char *kFactoryDefaultPin = "40971536";

  explicit PinSettingsPnl(wxWindow *parent);

  void LoadSettings(const GORMIKSettings &store, bool isSo, int wrapWidth);
  void GetSettings(PinSettings &settings) const;
  bool IsValid() const;

  // "VERY WEAK" to "VERY STRONG"; an empty PIN is "VERY WEAK" without a rating.
  static wxString GetStrengthText(const wxString &pin);

 private:
  int SelectedType() const;
  wxString RoleText(const char *user, const char *so) const;
  void ShowDescription(int type);
  void SetErrorText(const wxString &text);
  void ValidatePinValue();
  void ValidateRandomOptions();
  void SyncLengthLimits(bool maxChanged);
  void SetValueFields(const wxString &value);
  wxTextCtrl &VisibleValueField() const;

  void OnPinTypeChanged(wxCommandEvent &event);
  void OnMaskedValueChanged(wxCommandEvent &event);
  void OnPlainValueChanged(wxCommandEvent &event);
  void OnShowCharacters(wxCommandEvent &event);
  void OnUseDefaultValue(wxCommandEvent &event);
  void OnErrorLimitSpin(wxSpinEvent &event);
  void OnMinLengthSpin(wxSpinEvent &event);
  void OnMaxLengthSpin(wxSpinEvent &event);
  void OnUseLetters(wxCommandEvent &event);
  void OnUppercase(wxCommandEvent &event);
  void OnLowercase(wxCommandEvent &event);
  void OnUseNumbersOrSymbols(wxCommandEvent &event);

  bool m_bIsSo = false;
  int m_intWrapWidth = -1;
  wxStaticText *m_lblHeader = nullptr;
  wxStaticText *m_lblType = nullptr;
  wxChoice *m_choType = nullptr;
  wxPanel *m_pnlDescription = nullptr;
  wxStaticText *m_lblDescription = nullptr;
  wxSizer *m_valueGroup = nullptr;
  wxStaticText *m_lblValue = nullptr;
  wxTextCtrl *m_txtPlain = nullptr;
  wxTextCtrl *m_txtMasked = nullptr;
  wxStaticText *m_lblStrength = nullptr;
  wxCheckBox *m_chkShowCharacters = nullptr;
  wxCheckBox *m_chkUseDefault = nullptr;
  wxStaticBoxSizer *m_attributesBox = nullptr;
  settings_pages::NumberSpin m_errorLimit;
  settings_pages::NumberSpin m_minLength;
  settings_pages::NumberSpin m_maxLength;
  wxStaticBoxSizer *m_randomBox = nullptr;
  wxCheckBox *m_chkUseLetters = nullptr;
  wxCheckBox *m_chkUppercase = nullptr;
  wxCheckBox *m_chkLowercase = nullptr;
  wxCheckBox *m_chkUseNumbers = nullptr;
  wxCheckBox *m_chkUseSymbols = nullptr;
  wxStaticText *m_lblError = nullptr;
};
