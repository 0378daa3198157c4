// The dialog in which the user describes one secret key for the secret key manager: label,
// key ID (1 to 32 bytes), key type and value, and eight usage attributes. It only collects
// and checks input; the manager reads m_keyInfo after wxID_OK. The close box gives wxID_NO,
// the dialog ended from outside or destroyed while modal gives wxID_IGNORE.
#pragma once

#include "app/managers/hex_byte_row.h"
#include "app/managers/secret_key_info.h"

#include <array>
#include <memory>

#include <wx/dialog.h>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxRadioButton;
class wxSpinButton;
class wxSpinEvent;
class wxStaticText;
class wxTextCtrl;

class SecretKeyPropertiesDlg : public wxDialog {
 public:
  static const wxWindowID ID_TXT_KEY_LABEL;
  static const wxWindowID ID_TEXTCTRL2;
  static const wxWindowID ID_SPINBUTTON1;
  static const HexByteRow::FieldIds ID_TXT_KEY_ID;
  static const wxWindowID ID_BTN_RANDOMIZE;
  static const wxWindowID ID_CBX_KEY_TYPE;
  static const wxWindowID ID_RAD_SET_VALUE;
  static const wxWindowID ID_RAD_RANDOMLY_GENERATED;
  static const HexByteRow::FieldIds ID_TXT_KEY_VALUE;
  static const wxWindowID ID_CHK_MODIFIABLE;
  static const wxWindowID ID_CHK_DERIVE;
  static const wxWindowID ID_CHK_ENCRYPT;
  static const wxWindowID ID_CHK_DECRYPT;
  static const wxWindowID ID_CHK_WRAP;
  static const wxWindowID ID_CHK_UNWRAP;
  static const wxWindowID ID_CHK_SIGN;
  static const wxWindowID ID_CHK_VERIFY;
  static const wxWindowID ID_STATICTEXT1;
  static const wxWindowID ID_STATICLINE1;
  static const wxWindowID ID_BTN_LEFT;
  static const wxWindowID ID_BTN_MID;
  static const wxWindowID ID_BTN_RIGHT;

  static constexpr wxWindowID kWindowId = 0x22;
  static constexpr const char *kWindowName = "GORMIK_SECRET_KEY_PROPERTIES_DLG";
  static constexpr unsigned long kLabelLength = 32;
  static constexpr const char *kDefaultLabel = "Created by TAVLEN";

  // `keyInfo` is used in edit mode only.
  SecretKeyPropertiesDlg(wxWindow *parent, wxWindowID id, const wxString &name, bool editMode,
                         SecretKeyInfo keyInfo);
  ~SecretKeyPropertiesDlg() override;

  void ShowInfoText(const wxString &text);

  // Valid after wxID_OK. strKeyValue is wiped when the dialog goes.
  SecretKeyInfo m_keyInfo;

 private:
  void CreateControls();
  void BindHandlers();
  void StartEditMode();
  void StartAddMode();

  int KeyIdLength() const;
  CK_ULONG GetKeyValueLength() const;
  bool IsSetValueSelected() const;
  int KeyValueActiveLength() const;
  void OnHexFieldEdited();

  bool ValidateKeyLabel(bool moveFocus);
  bool ValidateHexRow(const HexByteRow &row, int activeLength);
  void ApplyValues();
  void SetDefaultValues();
  void RandomizeKeyId();

  void OnTxtKeyLabelText(wxCommandEvent &event);
  void OnSpinButton1Change(wxSpinEvent &event);
  void ShowKeyIdLength();
  void OnBtnRandomizeClick(wxCommandEvent &event);
  void OnCbxKeyTypeSelect(wxCommandEvent &event);
  void OnRadSetValueSelect(wxCommandEvent &event);
  void OnRadRandomlyGeneratedSelect(wxCommandEvent &event);
  void SetUpValueRow();
  void OnBtnLeftClick(wxCommandEvent &event);
  void OnBtnMidClick(wxCommandEvent &event);
  void OnBtnRightClick(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);

  bool m_bEditMode;
  wxTextCtrl *m_txtKeyLabel = nullptr;
  wxTextCtrl *m_txtKeyIdLength = nullptr;
  wxSpinButton *m_spnKeyIdLength = nullptr;
  std::unique_ptr<HexByteRow> m_keyIdRow;
  wxButton *m_btnRandomize = nullptr;
  wxChoice *m_cbxKeyType = nullptr;
  wxRadioButton *m_radSetValue = nullptr;
  wxRadioButton *m_radRandomlyGenerated = nullptr;
  wxRadioButton *m_radNoValue = nullptr;
  std::unique_ptr<HexByteRow> m_keyValueRow;
  wxCheckBox *m_chkModifiable = nullptr;
  wxCheckBox *m_chkDerive = nullptr;
  wxCheckBox *m_chkEncrypt = nullptr;
  wxCheckBox *m_chkDecrypt = nullptr;
  wxCheckBox *m_chkWrap = nullptr;
  wxCheckBox *m_chkUnwrap = nullptr;
  wxCheckBox *m_chkSign = nullptr;
  wxCheckBox *m_chkVerify = nullptr;
  wxStaticText *m_lblInfo = nullptr;
  wxButton *m_btnLeft = nullptr;
  wxButton *m_btnMid = nullptr;
  wxButton *m_btnRight = nullptr;
};
