#include "app/managers/secret_key_properties_dlg.h"

#include "app/managers/hex_text.h"
#include "app/managers/secret_key_types.h"
#include "token/random_pin.h"
#include "token/text_utils.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

const wxWindowID SecretKeyPropertiesDlg::ID_TXT_KEY_LABEL = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_TEXTCTRL2 = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_SPINBUTTON1 = wxNewId();
const HexByteRow::FieldIds SecretKeyPropertiesDlg::ID_TXT_KEY_ID = NewHexFieldIds();
const wxWindowID SecretKeyPropertiesDlg::ID_BTN_RANDOMIZE = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CBX_KEY_TYPE = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_RAD_SET_VALUE = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_RAD_RANDOMLY_GENERATED = wxNewId();
const HexByteRow::FieldIds SecretKeyPropertiesDlg::ID_TXT_KEY_VALUE = NewHexFieldIds();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_MODIFIABLE = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_DERIVE = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_ENCRYPT = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_DECRYPT = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_WRAP = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_UNWRAP = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_SIGN = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_CHK_VERIFY = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_STATICTEXT1 = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_STATICLINE1 = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_BTN_LEFT = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_BTN_MID = wxNewId();
const wxWindowID SecretKeyPropertiesDlg::ID_BTN_RIGHT = wxNewId();

namespace {

constexpr int kMinWidth = 420;
constexpr int kBorder = 5;
constexpr int kMaxKeyIdLength = HexByteRow::kFieldCount;
const wxColour kInfoColour(255, 0, 0);

// Random bytes from OpenSSL's generator; false when it fails.
bool RandomBytes(std::vector<unsigned char> &bytes)
{
  return bytes.empty() || RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) == 1;
}

wxCheckBox *CheckBox(wxWindow *parent, wxWindowID id, const char *name, const wxString &text)
{
  return new wxCheckBox(parent, id, text, wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, name);
}

CK_BBOOL Flag(const wxCheckBox *box) { return box->GetValue() ? CK_TRUE : CK_FALSE; }

}  // namespace

SecretKeyPropertiesDlg::SecretKeyPropertiesDlg(wxWindow *parent, wxWindowID id,
                                               const wxString &name, bool editMode,
                                               SecretKeyInfo keyInfo)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE),
      m_bEditMode(editMode)
{
  CreateControls();
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Centre();
  BindHandlers();

  m_keyValueRow->Setup(0);
  for (wxCheckBox *box : {m_chkModifiable, m_chkDerive, m_chkEncrypt, m_chkDecrypt, m_chkWrap,
                          m_chkUnwrap, m_chkSign, m_chkVerify})
    box->SetValue(true);
  ShowInfoText(wxEmptyString);
  SetId(id);
  SetName(name);
  SetTitle(wxString::Format("%s - %s", _("Secret Key Properties"), "TAVLEN"));

  if (m_bEditMode) {
    m_keyInfo = keyInfo;
    m_keyInfo.strKeyValue.clear();
    StartEditMode();
  } else {
    StartAddMode();
  }
  WipeString(keyInfo.strKeyValue);
  m_txtKeyLabel->SetFocus();
}

SecretKeyPropertiesDlg::~SecretKeyPropertiesDlg()
{
  if (IsModal()) EndModal(wxID_IGNORE);
  // The typed value goes with the dialog, and the toolkit's copies with it.
  WipeString(m_keyInfo.strKeyValue);
  for (int position = 1; position <= HexByteRow::kFieldCount; ++position)
    m_keyValueRow->SetText(position, wxEmptyString);
}

void SecretKeyPropertiesDlg::CreateControls()
{
  auto *top = new wxBoxSizer(wxVERTICAL);
  top->Add(kMinWidth, 0);

  auto *labelBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Key Label"));
  m_txtKeyLabel = new wxTextCtrl(labelBox->GetStaticBox(), ID_TXT_KEY_LABEL, wxEmptyString,
                                 wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                 "ID_TXT_KEY_LABEL");
  m_txtKeyLabel->SetMaxLength(kLabelLength);
  labelBox->Add(m_txtKeyLabel, 0, wxALL | wxEXPAND, 3);
  top->Add(labelBox, 0, wxALL | wxEXPAND, kBorder);

  auto *grid = new wxFlexGridSizer(2, 2, 0, 0);
  grid->AddGrowableCol(1);

  auto *lengthBox = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Key ID Length"));
  wxWindow *lengthParent = lengthBox->GetStaticBox();
  m_txtKeyIdLength = new wxTextCtrl(lengthParent, ID_TEXTCTRL2, "32", wxDefaultPosition,
                                    wxSize(40, -1), wxTE_READONLY, wxDefaultValidator,
                                    "ID_TEXTCTRL2");
  m_txtKeyIdLength->SetMaxLength(2);
  m_txtKeyIdLength->SetBackgroundColour(wxColour(255, 255, 255));
  lengthBox->Add(m_txtKeyIdLength, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  m_spnKeyIdLength = new wxSpinButton(lengthParent, ID_SPINBUTTON1, wxDefaultPosition,
                                      wxDefaultSize, wxSP_VERTICAL | wxSP_ARROW_KEYS,
                                      "ID_SPINBUTTON1");
  m_spnKeyIdLength->SetRange(1, kMaxKeyIdLength);
  m_spnKeyIdLength->SetValue(kMaxKeyIdLength);
  lengthBox->Add(m_spnKeyIdLength, 0, wxALL | wxALIGN_CENTER_VERTICAL, 3);
  grid->Add(lengthBox, 0, wxALL | wxEXPAND, kBorder);

  auto *idBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Key ID (Maximum of 32 Bytes)"));
  wxWindow *idParent = idBox->GetStaticBox();
  m_keyIdRow = std::make_unique<HexByteRow>(
      idParent, ID_TXT_KEY_ID, "ID_TXT_KEY_ID_",
      HexByteRow::Callbacks{[this] { return KeyIdLength(); }, [] { return 0; },
                            [this] { OnHexFieldEdited(); }});
  idBox->Add(m_keyIdRow->CreateLayout(), 0, wxALL, 3);
  m_btnRandomize = new wxButton(idParent, ID_BTN_RANDOMIZE, _("Randomize"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "ID_BTN_RANDOMIZE");
  idBox->Add(m_btnRandomize, 0, wxALL | wxALIGN_RIGHT, 3);
  grid->Add(idBox, 0, wxALL | wxEXPAND, kBorder);

  auto *typeBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Key Type"));
  wxArrayString types;
  for (const SecretKeyTypeEntry &entry : kSecretKeyTypes) types.Add(wxGetTranslation(entry.text));
  m_cbxKeyType = new wxChoice(typeBox->GetStaticBox(), ID_CBX_KEY_TYPE, wxDefaultPosition,
                              wxDefaultSize, types, 0, wxDefaultValidator, "ID_CBX_KEY_TYPE");
  m_cbxKeyType->SetSelection(0);
  typeBox->Add(m_cbxKeyType, 0, wxALL | wxEXPAND, 3);
  grid->Add(typeBox, 0, wxALL | wxEXPAND, kBorder);

  auto *valueBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Key Value"));
  wxWindow *valueParent = valueBox->GetStaticBox();
  auto *radios = new wxBoxSizer(wxHORIZONTAL);
  m_radSetValue = new wxRadioButton(valueParent, ID_RAD_SET_VALUE, _("Set Value"),
                                    wxDefaultPosition, wxDefaultSize, wxRB_GROUP,
                                    wxDefaultValidator, "ID_RAD_SET_VALUE");
  m_radRandomlyGenerated =
      new wxRadioButton(valueParent, ID_RAD_RANDOMLY_GENERATED, _("Randomly Generated"),
                        wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                        "ID_RAD_RANDOMLY_GENERATED");
  // GTK keeps one radio of a group selected; an edited key selects this hidden one.
  m_radNoValue = new wxRadioButton(valueParent, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                   wxDefaultSize, 0, wxDefaultValidator, "ID_RAD_NO_VALUE");
  m_radNoValue->Hide();
  m_radRandomlyGenerated->SetValue(true);
  radios->Add(m_radSetValue, 0, wxALL, 3);
  radios->Add(m_radRandomlyGenerated, 0, wxALL, 3);
  valueBox->Add(radios, 0, wxALL, 0);
  m_keyValueRow = std::make_unique<HexByteRow>(
      valueParent, ID_TXT_KEY_VALUE, "ID_TXT_KEY_VALUE_",
      HexByteRow::Callbacks{[this] { return KeyValueActiveLength(); },
                            [this] { return static_cast<int>(GetKeyValueLength()); },
                            [this] { OnHexFieldEdited(); }});
  valueBox->Add(m_keyValueRow->CreateLayout(), 0, wxALL, 3);
  grid->Add(valueBox, 0, wxALL | wxEXPAND, kBorder);
  top->Add(grid, 0, wxEXPAND);

  auto *attributeBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Key Attributes"));
  wxWindow *attributeParent = attributeBox->GetStaticBox();
  auto *attributes = new wxFlexGridSizer(2, 4, 2, 20);
  m_chkModifiable = CheckBox(attributeParent, ID_CHK_MODIFIABLE, "ID_CHK_MODIFIABLE", _("Modifiable"));
  m_chkEncrypt = CheckBox(attributeParent, ID_CHK_ENCRYPT, "ID_CHK_ENCRYPT", _("Encrypt"));
  m_chkWrap = CheckBox(attributeParent, ID_CHK_WRAP, "ID_CHK_WRAP", _("Wrap"));
  m_chkSign = CheckBox(attributeParent, ID_CHK_SIGN, "ID_CHK_SIGN", _("Sign"));
  m_chkDerive = CheckBox(attributeParent, ID_CHK_DERIVE, "ID_CHK_DERIVE", _("Derive"));
  m_chkDecrypt = CheckBox(attributeParent, ID_CHK_DECRYPT, "ID_CHK_DECRYPT", _("Decrypt"));
  m_chkUnwrap = CheckBox(attributeParent, ID_CHK_UNWRAP, "ID_CHK_UNWRAP", _("Unwrap"));
  m_chkVerify = CheckBox(attributeParent, ID_CHK_VERIFY, "ID_CHK_VERIFY", _("Verify"));
  for (wxCheckBox *box : {m_chkModifiable, m_chkEncrypt, m_chkWrap, m_chkSign, m_chkDerive,
                          m_chkDecrypt, m_chkUnwrap, m_chkVerify})
    attributes->Add(box, 0, wxALL, 2);
  attributeBox->Add(attributes, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 3);
  top->Add(attributeBox, 0, wxALL | wxEXPAND, kBorder);

  m_lblInfo = new wxStaticText(this, ID_STATICTEXT1, _("Please input a valid key label."),
                               wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL,
                               "ID_STATICTEXT1");
  m_lblInfo->SetForegroundColour(kInfoColour);
  top->Add(m_lblInfo, 0, wxALL | wxEXPAND, kBorder);
  top->Add(new wxStaticLine(this, ID_STATICLINE1, wxDefaultPosition, wxDefaultSize,
                            wxLI_HORIZONTAL, "ID_STATICLINE1"),
           0, wxLEFT | wxRIGHT | wxEXPAND, kBorder);

  auto *buttons = new wxBoxSizer(wxHORIZONTAL);
  m_btnLeft = new wxButton(this, ID_BTN_LEFT, _("Add"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "ID_BTN_LEFT");
  m_btnMid = new wxButton(this, ID_BTN_MID, _("Clear"), wxDefaultPosition, wxDefaultSize, 0,
                          wxDefaultValidator, "ID_BTN_MID");
  m_btnRight = new wxButton(this, ID_BTN_RIGHT, _("Default"), wxDefaultPosition, wxDefaultSize,
                            0, wxDefaultValidator, "ID_BTN_RIGHT");
  for (wxButton *button : {m_btnLeft, m_btnMid, m_btnRight})
    buttons->Add(button, 1, wxLEFT | wxRIGHT, kBorder);
  top->Add(buttons, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder + 2);
  SetSizer(top);
}

void SecretKeyPropertiesDlg::BindHandlers()
{
  m_txtKeyLabel->Bind(wxEVT_TEXT, &SecretKeyPropertiesDlg::OnTxtKeyLabelText, this);
  m_spnKeyIdLength->Bind(wxEVT_SPIN, &SecretKeyPropertiesDlg::OnSpinButton1Change, this);
  m_btnRandomize->Bind(wxEVT_BUTTON, &SecretKeyPropertiesDlg::OnBtnRandomizeClick, this);
  m_cbxKeyType->Bind(wxEVT_CHOICE, &SecretKeyPropertiesDlg::OnCbxKeyTypeSelect, this);
  m_radSetValue->Bind(wxEVT_RADIOBUTTON, &SecretKeyPropertiesDlg::OnRadSetValueSelect, this);
  m_radRandomlyGenerated->Bind(wxEVT_RADIOBUTTON,
                               &SecretKeyPropertiesDlg::OnRadRandomlyGeneratedSelect, this);
  m_btnLeft->Bind(wxEVT_BUTTON, &SecretKeyPropertiesDlg::OnBtnLeftClick, this);
  m_btnMid->Bind(wxEVT_BUTTON, &SecretKeyPropertiesDlg::OnBtnMidClick, this);
  m_btnRight->Bind(wxEVT_BUTTON, &SecretKeyPropertiesDlg::OnBtnRightClick, this);
  // The dialog's own initialisation would move values between controls and record.
  Bind(wxEVT_INIT_DIALOG, [](wxInitDialogEvent &) {});
  Bind(wxEVT_CLOSE_WINDOW, &SecretKeyPropertiesDlg::OnClose, this);
  // The length is changed with the spin button only.
  m_txtKeyIdLength->Bind(wxEVT_LEFT_DOWN, [](wxMouseEvent &) {});
  m_txtKeyIdLength->Bind(wxEVT_RIGHT_DOWN, [](wxMouseEvent &) {});
}

void SecretKeyPropertiesDlg::StartEditMode()
{
  m_txtKeyLabel->ChangeValue(m_keyInfo.strLabel);
  m_cbxKeyType->SetSelection(TypeIndexOfKey(m_keyInfo.keyType, m_keyInfo.nValueLength));
  m_cbxKeyType->Enable(false);
  const int idLength = static_cast<int>(std::min<CK_ULONG>(m_keyInfo.nKeyIdLength, kMaxKeyIdLength));
  m_keyIdRow->Split(m_keyInfo.strKeyId, idLength);
  // A key without an ID keeps none unless the user gives it one.
  if (idLength == 0) m_spnKeyIdLength->SetRange(0, kMaxKeyIdLength);
  m_spnKeyIdLength->SetValue(idLength);
  ShowKeyIdLength();
  m_radNoValue->SetValue(true);
  m_radSetValue->Enable(false);
  m_radRandomlyGenerated->Enable(false);
  m_keyValueRow->Setup(0);
  m_keyValueRow->Fill(HexByteRow::kFieldCount, "XX");
  m_chkModifiable->SetValue(m_keyInfo.bModifiable);
  m_chkDerive->SetValue(m_keyInfo.bDerive);
  m_chkEncrypt->SetValue(m_keyInfo.bEncrypt);
  m_chkDecrypt->SetValue(m_keyInfo.bDecrypt);
  m_chkWrap->SetValue(m_keyInfo.bWrap);
  m_chkUnwrap->SetValue(m_keyInfo.bUnwrap);
  m_chkSign->SetValue(m_keyInfo.bSign);
  m_chkVerify->SetValue(m_keyInfo.bVerify);
  m_chkModifiable->Enable(false);
  m_btnLeft->SetLabel(_("Edit"));
}

void SecretKeyPropertiesDlg::StartAddMode()
{
  m_txtKeyLabel->ChangeValue(kDefaultLabel);
  ShowKeyIdLength();
  RandomizeKeyId();
  SetUpValueRow();
}

int SecretKeyPropertiesDlg::KeyIdLength() const { return m_spnKeyIdLength->GetValue(); }

CK_ULONG SecretKeyPropertiesDlg::GetKeyValueLength() const
{
  return KeyLengthOfTypeIndex(m_cbxKeyType->GetSelection());
}

bool SecretKeyPropertiesDlg::IsSetValueSelected() const
{
  return m_radSetValue->IsEnabled() && m_radSetValue->GetValue();
}

int SecretKeyPropertiesDlg::KeyValueActiveLength() const
{
  return IsSetValueSelected() ? static_cast<int>(GetKeyValueLength()) : 0;
}

void SecretKeyPropertiesDlg::OnHexFieldEdited() { ShowInfoText(wxEmptyString); }

void SecretKeyPropertiesDlg::ShowInfoText(const wxString &text)
{
  m_lblInfo->SetLabel(text);
  GetSizer()->Layout();
}

bool SecretKeyPropertiesDlg::ValidateKeyLabel(bool moveFocus)
{
  const LabelCheckResult result = ValidateLabel(m_txtKeyLabel->GetValue(), wxEmptyString);
  switch (result) {
    case LABEL_CHECK_ACCEPTED:
      return true;
    case LABEL_CHECK_ONE_BLANK_AT_ENDS:
      ShowInfoText(_("Key label should not contain a white-space."));
      break;
    case LABEL_CHECK_BLANKS_AT_ENDS:
      ShowInfoText(_("Key label should not contain white-spaces."));
      break;
    default:
      ShowInfoText(_("Please enter a valid key label."));
      break;
  }
  if (!moveFocus) return false;
  // The focus first: taking it selects the whole text.
  m_txtKeyLabel->SetFocus();
  if (result == LABEL_CHECK_INVALID_CHARACTER)
    m_txtKeyLabel->SelectAll();
  else
    m_txtKeyLabel->SetInsertionPointEnd();
  return false;
}

bool SecretKeyPropertiesDlg::ValidateHexRow(const HexByteRow &row, int activeLength)
{
  wxTextCtrl *invalid = row.FirstInvalid(activeLength);
  if (!invalid) return true;
  ShowInfoText(_("Please input a valid hex value."));
  invalid->SetFocus();
  invalid->SelectAll();
  return false;
}

void SecretKeyPropertiesDlg::ApplyValues()
{
  if (!ValidateKeyLabel(true)) return;
  ShowInfoText(wxEmptyString);
  m_keyInfo.nKeyIdLength = static_cast<CK_ULONG>(KeyIdLength());
  if (!ValidateHexRow(*m_keyIdRow, KeyIdLength())) return;
  const int typeIndex = m_cbxKeyType->GetSelection();
  if (typeIndex != wxNOT_FOUND) {
    m_keyInfo.keyType = kSecretKeyTypes[typeIndex].keyType;
    m_keyInfo.nValueLength = kSecretKeyTypes[typeIndex].length;
  }
  if (!ValidateHexRow(*m_keyValueRow, KeyValueActiveLength())) return;

  WipeString(m_keyInfo.strKeyValue);
  if (IsSetValueSelected()) {
    m_keyInfo.strKeyValue = m_keyValueRow->Join();
  } else if (!m_bEditMode) {
    std::vector<unsigned char> value(m_keyInfo.nValueLength);
    const bool drawn = RandomBytes(value);
    if (drawn) m_keyInfo.strKeyValue = BytesToHexString(value.data(), value.size());
    OPENSSL_cleanse(value.data(), value.size());
    if (!drawn) {
      ShowInfoText(_("Failed to generate a random key value."));
      return;
    }
  }
  m_keyInfo.strLabel = m_txtKeyLabel->GetValue();
  m_keyInfo.strKeyId = m_keyIdRow->Join();
  m_keyInfo.bModifiable = Flag(m_chkModifiable);
  m_keyInfo.bDerive = Flag(m_chkDerive);
  m_keyInfo.bEncrypt = Flag(m_chkEncrypt);
  m_keyInfo.bDecrypt = Flag(m_chkDecrypt);
  m_keyInfo.bWrap = Flag(m_chkWrap);
  m_keyInfo.bUnwrap = Flag(m_chkUnwrap);
  m_keyInfo.bSign = Flag(m_chkSign);
  m_keyInfo.bVerify = Flag(m_chkVerify);
  if (IsModal())
    EndModal(wxID_OK);
  else
    SetReturnCode(wxID_OK);
}

void SecretKeyPropertiesDlg::RandomizeKeyId()
{
  std::vector<unsigned char> id(static_cast<std::size_t>(KeyIdLength()));
  if (!RandomBytes(id)) {
    ShowInfoText(_("Failed to generate a random key ID."));
    return;
  }
  for (std::size_t i = 0; i < id.size(); ++i)
    m_keyIdRow->SetText(static_cast<int>(i) + 1, wxString::Format("%02X", static_cast<unsigned>(id[i])));
  m_keyIdRow->FocusFirst();
}

void SecretKeyPropertiesDlg::SetDefaultValues()
{
  m_txtKeyLabel->SetValue(kDefaultLabel);
  m_spnKeyIdLength->SetRange(1, kMaxKeyIdLength);
  m_spnKeyIdLength->SetValue(kMaxKeyIdLength);
  ShowKeyIdLength();
  m_radSetValue->SetValue(false);
  m_radRandomlyGenerated->SetValue(true);
  m_cbxKeyType->SetSelection(0);
  SetUpValueRow();
  RandomizeKeyId();
  for (wxCheckBox *box : {m_chkModifiable, m_chkDerive, m_chkEncrypt, m_chkDecrypt, m_chkWrap,
                          m_chkUnwrap, m_chkSign, m_chkVerify})
    box->SetValue(true);
  m_txtKeyLabel->SetFocus();
  m_txtKeyLabel->SetInsertionPointEnd();
}

// The problem shows while the user types; the caret stays where the user put it.
void SecretKeyPropertiesDlg::OnTxtKeyLabelText(wxCommandEvent &)
{
  if (ValidateKeyLabel(false)) ShowInfoText(wxEmptyString);
}

void SecretKeyPropertiesDlg::OnSpinButton1Change(wxSpinEvent &) { ShowKeyIdLength(); }

void SecretKeyPropertiesDlg::ShowKeyIdLength()
{
  m_txtKeyIdLength->ChangeValue(wxString::Format("%d", KeyIdLength()));
  m_keyIdRow->Setup(KeyIdLength());
  m_keyIdRow->FocusFirst();
}

void SecretKeyPropertiesDlg::OnBtnRandomizeClick(wxCommandEvent &) { RandomizeKeyId(); }

void SecretKeyPropertiesDlg::OnCbxKeyTypeSelect(wxCommandEvent &) { SetUpValueRow(); }

void SecretKeyPropertiesDlg::OnRadSetValueSelect(wxCommandEvent &) { SetUpValueRow(); }

void SecretKeyPropertiesDlg::OnRadRandomlyGeneratedSelect(wxCommandEvent &) { SetUpValueRow(); }

void SecretKeyPropertiesDlg::SetUpValueRow()
{
  m_keyValueRow->Setup(KeyValueActiveLength());
  if (IsSetValueSelected()) m_keyValueRow->FocusFirst();
}

void SecretKeyPropertiesDlg::OnBtnLeftClick(wxCommandEvent &)
{
  m_btnLeft->Enable(false);
  ApplyValues();
  m_btnLeft->Enable(true);
}

void SecretKeyPropertiesDlg::OnBtnMidClick(wxCommandEvent &)
{
  m_btnMid->Enable(false);
  m_txtKeyLabel->ChangeValue(wxEmptyString);
  m_keyIdRow->Fill(KeyIdLength(), "00");
  m_keyValueRow->Fill(KeyValueActiveLength(), "00");
  m_txtKeyLabel->SetFocus();
  m_btnMid->Enable(true);
}

void SecretKeyPropertiesDlg::OnBtnRightClick(wxCommandEvent &)
{
  m_btnRight->Enable(false);
  SetDefaultValues();
  m_btnRight->Enable(true);
}

// Not passed on: the manager destroys the dialog itself.
void SecretKeyPropertiesDlg::OnClose(wxCloseEvent &)
{
  if (IsModal()) EndModal(wxID_NO);
}
