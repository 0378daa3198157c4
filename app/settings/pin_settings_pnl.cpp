/*
 * Edits how a User PIN or an SO PIN is set on initialization: a default value, manual input or a
 * random value, with its limits. LoadSettings picks the role, fills the controls from the store
 * and ends in OnPinTypeChanged, which shows the groups that belong to the type. The PIN value
 * lives in two text fields, one masked and one plain, that the handlers keep equal. Each edit
 * leads to a validation whose message goes to the error line, and that line is also the state:
 * IsValid is true when it is empty. GetSettings copies the result without checking it.
 */
#include "app/settings/pin_settings_pnl.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "settings/gormik_settings.h"
#include "settings/password_checker.h"
#include "token/text_utils.h"

// Static, so a User PIN page and an SO PIN page carry the same ids; the handlers are bound to the
// controls of their own page.
const long PinSettingsPnl::ID_PANEL1 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT5 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT4 = wxNewId();
const long PinSettingsPnl::ID_CHOICE1 = wxNewId();
const long PinSettingsPnl::ID_PANEL2 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT8 = wxNewId();
const long PinSettingsPnl::ID_TEXTCTRL2 = wxNewId();
const long PinSettingsPnl::ID_TEXTCTRL1 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT6 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT7 = wxNewId();
const long PinSettingsPnl::ID_CHECKBOX6 = wxNewId();
const long PinSettingsPnl::ID_CHECKBOX7 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT1 = wxNewId();
const long PinSettingsPnl::ID_TEXTCTRL3 = wxNewId();
const long PinSettingsPnl::ID_SPINBUTTON1 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT3 = wxNewId();
const long PinSettingsPnl::ID_TEXTCTRL6 = wxNewId();
const long PinSettingsPnl::ID_SPINBUTTON4 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT2 = wxNewId();
const long PinSettingsPnl::ID_TEXTCTRL4 = wxNewId();
const long PinSettingsPnl::ID_SPINBUTTON2 = wxNewId();
const long PinSettingsPnl::ID_CHECKBOX1 = wxNewId();
const long PinSettingsPnl::ID_CHECKBOX2 = wxNewId();
const long PinSettingsPnl::ID_CHECKBOX3 = wxNewId();
const long PinSettingsPnl::ID_CHECKBOX4 = wxNewId();
const long PinSettingsPnl::ID_CHECKBOX5 = wxNewId();
const long PinSettingsPnl::ID_STATICTEXT9 = wxNewId();

namespace {

// The limit the fields start with; SyncLengthLimits replaces it by the chosen maximum length.
constexpr int kValueLength = 8;
// The strength is always rated against this minimum, whatever the page's minimum says.
constexpr int kStrengthMinLength = 8;

wxCheckBox *CheckBox(wxWindow *parent, long id, const char *name, const wxString &label) {
  return new wxCheckBox(parent, id, label, wxDefaultPosition, wxDefaultSize, 0,
                        wxDefaultValidator, name);
}

// Both value fields come from here, so they start with the same text. SetMaxLength limits what the
// user types.
wxTextCtrl *ValueField(wxWindow *parent, long id, const char *name, long style) {
  auto *field = new wxTextCtrl(parent, id, PinSettingsPnl::kFactoryDefaultPin, wxDefaultPosition,
                               wxDefaultSize, style, wxDefaultValidator, name);
  field->SetMaxLength(kValueLength);
  return field;
}

// Fills the two cells of one grid row, first the label and then the field with its spin button.
// `target` is the page's member, set here and used by the handlers later. One character is enough
// for the field, because no range on this page goes beyond 8.
void AddSpinRow(wxWindow *parent, wxFlexGridSizer &grid, long labelId, const char *labelName,
                const wxString &label,
                settings_pages::NumberSpin &target, const settings_pages::NumberSpinIds &ids,
                int min, int max, int value) {
  grid.Add(new wxStaticText(parent, labelId, label, wxDefaultPosition, wxDefaultSize, 0, labelName),
           0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  target = settings_pages::CreateNumberSpin(parent, *row, ids, 30, 1, min, max, value);
  grid.Add(row, 0, wxALL, 3);
}

}  // namespace

PinSettingsPnl::PinSettingsPnl(wxWindow *parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "wxID_ANY") {
  auto *top = new wxBoxSizer(wxVERTICAL);
  top->Add(settings_pages::CreateBand(this, ID_PANEL1, ID_STATICTEXT5, "ID_STATICTEXT5",
                                      _("Customize User PIN settings"), &m_lblHeader),
           0, wxALL | wxEXPAND, 5);

  auto *typeBox = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  auto *typeRow = new wxBoxSizer(wxHORIZONTAL);
  m_lblType = new wxStaticText(this, ID_STATICTEXT4, _("User PIN Type:"), wxDefaultPosition,
                               wxDefaultSize, 0, "ID_STATICTEXT4");
  typeRow->Add(m_lblType, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_choType = new wxChoice(this, ID_CHOICE1, wxDefaultPosition, wxDefaultSize, 0, nullptr, 0,
                           wxDefaultValidator, "ID_CHOICE1");
  // The position in the list is the PIN type itself: SelectedType returns the index unchanged. The
  // entries therefore have to stay in the order of the PinType constants.
  m_choType->Append(_("Default Value"));
  m_choType->Append(_("Manual Input"));
  m_choType->Append(_("Randomly Generated"));
  m_choType->SetSelection(PinTypeDefaultValue);
  typeRow->Add(m_choType, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  typeBox->Add(typeRow, 0, wxEXPAND);
  typeBox->Add(new wxStaticLine(this), 0, wxALL | wxEXPAND, 5);

  m_pnlDescription = new wxPanel(this, ID_PANEL2, wxDefaultPosition, wxDefaultSize,
                                 wxTAB_TRAVERSAL, "ID_PANEL2");
  m_pnlDescription->SetBackgroundColour(settings_pages::kBandColour);
  m_lblDescription = new wxStaticText(
      m_pnlDescription, ID_STATICTEXT8,
      _("User PIN will be automatically set to default value upon initialization."),
      wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL, "ID_STATICTEXT8");
  wxFont slanted = m_lblDescription->GetFont();
  slanted.SetStyle(wxFONTSTYLE_SLANT);
  m_lblDescription->SetFont(slanted);
  auto *descriptionSizer = new wxBoxSizer(wxVERTICAL);
  descriptionSizer->Add(m_lblDescription, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
  m_pnlDescription->SetSizer(descriptionSizer);
  typeBox->Add(m_pnlDescription, 0, wxALL | wxEXPAND, 5);

  auto *valueGroup = new wxBoxSizer(wxVERTICAL);
  auto *valueRow = new wxBoxSizer(wxHORIZONTAL);
  m_lblValue = new wxStaticText(this, wxID_ANY, _("User PIN Value:"));
  valueRow->Add(m_lblValue, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  // Two controls share one place in the row and only one is visible, so showing the characters
  // means swapping them and not restyling one.
  m_txtPlain = ValueField(this, ID_TEXTCTRL2, "ID_TEXTCTRL2", 0);
  m_txtPlain->Hide();
  m_txtMasked = ValueField(this, ID_TEXTCTRL1, "ID_TEXTCTRL1", wxTE_PASSWORD);
  valueRow->Add(m_txtPlain, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  valueRow->Add(m_txtMasked, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  valueRow->Add(new wxStaticText(this, ID_STATICTEXT6, _("Strength:"), wxDefaultPosition,
                                 wxDefaultSize, 0, "ID_STATICTEXT6"),
                0,
                wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_lblStrength = new wxStaticText(this, ID_STATICTEXT7, _("WEAK"), wxDefaultPosition,
                                   wxDefaultSize, 0, "ID_STATICTEXT7");
  wxFont strong = m_lblStrength->GetFont();
  strong.SetWeight(wxFONTWEIGHT_BOLD);
  strong.SetUnderlined(true);
  m_lblStrength->SetFont(strong);
  valueRow->Add(m_lblStrength, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  valueGroup->Add(valueRow, 0, wxEXPAND);
  m_chkShowCharacters = CheckBox(this, ID_CHECKBOX6, "ID_CHECKBOX6", _("Show Characters"));
  valueGroup->Add(m_chkShowCharacters, 0, wxALL, 5);
  m_chkUseDefault = CheckBox(this, ID_CHECKBOX7, "ID_CHECKBOX7", _("Use TRV-default User PIN value"));
  valueGroup->Add(m_chkUseDefault, 0, wxALL, 5);
  typeBox->Add(valueGroup, 0, wxEXPAND);
  // Kept so that OnPinTypeChanged can show or hide the value, strength and both boxes together.
  m_valueGroup = valueGroup;
  top->Add(typeBox, 0, wxALL | wxEXPAND, 5);

  m_attributesBox = new wxStaticBoxSizer(wxVERTICAL, this, _("User PIN Attributes"));
  auto *grid = new wxFlexGridSizer(2);
  AddSpinRow(this, *grid, ID_STATICTEXT1, "ID_STATICTEXT1", _("Error Limit:"), m_errorLimit,
             {ID_TEXTCTRL3, "ID_TEXTCTRL3", ID_SPINBUTTON1, "ID_SPINBUTTON1"}, 1, 8, 8);
  AddSpinRow(this, *grid, ID_STATICTEXT3, "ID_STATICTEXT3", _("Minimum Length:"), m_minLength,
             {ID_TEXTCTRL6, "ID_TEXTCTRL6", ID_SPINBUTTON4, "ID_SPINBUTTON4"}, 4, 8, 4);
  AddSpinRow(this, *grid, ID_STATICTEXT2, "ID_STATICTEXT2", _("Maximum Length:"), m_maxLength,
             {ID_TEXTCTRL4, "ID_TEXTCTRL4", ID_SPINBUTTON2, "ID_SPINBUTTON2"}, 4, 8, 8);
  m_attributesBox->Add(grid, 0, wxEXPAND);
  top->Add(m_attributesBox, 0, wxALL | wxEXPAND, 5);

  m_randomBox = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Randomization Settings"));
  auto *letters = new wxBoxSizer(wxVERTICAL);
  m_chkUseLetters = CheckBox(this, ID_CHECKBOX1, "ID_CHECKBOX1", _("Use Letters"));
  m_chkUppercase = CheckBox(this, ID_CHECKBOX2, "ID_CHECKBOX2", _("Uppercase"));
  m_chkLowercase = CheckBox(this, ID_CHECKBOX3, "ID_CHECKBOX3", _("Lowercase"));
  letters->Add(m_chkUseLetters, 0, wxALL, 5);
  // The wide left border sets the two letter cases under the box they belong to.
  letters->Add(m_chkUppercase, 0, wxLEFT | wxBOTTOM, 20);
  letters->Add(m_chkLowercase, 0, wxLEFT | wxBOTTOM, 20);
  auto *others = new wxBoxSizer(wxVERTICAL);
  m_chkUseNumbers = CheckBox(this, ID_CHECKBOX4, "ID_CHECKBOX4", _("Use Numbers"));
  m_chkUseSymbols = CheckBox(this, ID_CHECKBOX5, "ID_CHECKBOX5", _("Use Symbols"));
  others->Add(m_chkUseNumbers, 0, wxALL, 5);
  others->Add(m_chkUseSymbols, 0, wxALL, 5);
  m_randomBox->Add(letters, 1, wxEXPAND);
  m_randomBox->Add(others, 1, wxEXPAND);
  top->Add(m_randomBox, 0, wxALL | wxEXPAND, 5);

  // Starts with a message, so the page counts as invalid until a validation or a type change
  // empties it.
  m_lblError = settings_pages::CreateErrorLine(this, ID_STATICTEXT9, "ID_STATICTEXT9",
                                               _("Please input a valid User PIN."));
  top->Add(m_lblError, 0, wxALL | wxEXPAND, 5);
  top->Add(settings_pages::kPageMinWidth, 3, 0);
  SetSizer(top);
  top->Fit(this);
  top->SetSizeHints(this);

  // Bound last, when all the controls exist: the handlers reach across the page, for example from
  // a text field to the minimum length and the error line.
  m_choType->Bind(wxEVT_CHOICE, &PinSettingsPnl::OnPinTypeChanged, this);
  m_txtMasked->Bind(wxEVT_TEXT, &PinSettingsPnl::OnMaskedValueChanged, this);
  m_txtPlain->Bind(wxEVT_TEXT, &PinSettingsPnl::OnPlainValueChanged, this);
  m_chkShowCharacters->Bind(wxEVT_CHECKBOX, &PinSettingsPnl::OnShowCharacters, this);
  m_chkUseDefault->Bind(wxEVT_CHECKBOX, &PinSettingsPnl::OnUseDefaultValue, this);
  m_errorLimit.spin->Bind(wxEVT_SPIN, &PinSettingsPnl::OnErrorLimitSpin, this);
  m_minLength.spin->Bind(wxEVT_SPIN, &PinSettingsPnl::OnMinLengthSpin, this);
  m_maxLength.spin->Bind(wxEVT_SPIN, &PinSettingsPnl::OnMaxLengthSpin, this);
  m_chkUseLetters->Bind(wxEVT_CHECKBOX, &PinSettingsPnl::OnUseLetters, this);
  m_chkUppercase->Bind(wxEVT_CHECKBOX, &PinSettingsPnl::OnUppercase, this);
  m_chkLowercase->Bind(wxEVT_CHECKBOX, &PinSettingsPnl::OnLowercase, this);
  m_chkUseNumbers->Bind(wxEVT_CHECKBOX, &PinSettingsPnl::OnUseNumbersOrSymbols, this);
  m_chkUseSymbols->Bind(wxEVT_CHECKBOX, &PinSettingsPnl::OnUseNumbersOrSymbols, this);
}

// Gives wxNOT_FOUND, which is -1, when nothing is selected. The validations and value handlers
// that test for one type then do nothing.
int PinSettingsPnl::SelectedType() const { return m_choType->GetSelection(); }

// Both texts come in untranslated, marked with wxTRANSLATE, and only the chosen one is translated.
// The role is known once LoadSettings has set m_bIsSo.
wxString PinSettingsPnl::RoleText(const char *user, const char *so) const {
  return wxGetTranslation(m_bIsSo ? so : user);
}

// Turns the checker's score into words in steps of 20: 39 is still WEAK and 40 is GOOD. An empty
// PIN gets its answer without being scored.
wxString PinSettingsPnl::GetStrengthText(const wxString &pin) {
  if (pin.empty()) return _("VERY WEAK");
  const int score = PasswordChecker(pin, kStrengthMinLength).GetScore();
  if (score < 20) return _("VERY WEAK");
  if (score < 40) return _("WEAK");
  if (score < 60) return _("GOOD");
  if (score < 80) return _("STRONG");
  return _("VERY STRONG");
}

// The only writer of the error line after construction. Since IsValid reads that label, an empty
// text here declares the page valid, and a later call replaces an earlier message. Layout gives
// the new text its place.
void PinSettingsPnl::SetErrorText(const wxString &text) {
  m_lblError->SetLabel(text);
  Layout();
}

bool PinSettingsPnl::IsValid() const { return m_lblError->GetLabel().empty(); }

void PinSettingsPnl::ShowDescription(int type) {
  wxString text;
  switch (type) {
    case PinTypeDefaultValue:
      text = RoleText(wxTRANSLATE("User PIN will be automatically set to default value upon initialization."),
                      wxTRANSLATE("SO PIN will be automatically set to default value upon initialization."));
      break;
    case PinTypeManualInput:
      text = RoleText(wxTRANSLATE("User PIN will be set by the administrator upon initialization."),
                      wxTRANSLATE("SO PIN will be set by the administrator upon initialization."));
      break;
    case PinTypeRandomlyGenerated:
      text = RoleText(wxTRANSLATE("User PIN will be set with a random value upon initialization."),
                      wxTRANSLATE("SO PIN will be set with a random value upon initialization."));
      break;
    default:
      break;
  }
  // The full text is set before each Wrap, because Wrap puts line breaks into the label itself. An
  // unknown type leaves the description empty.
  m_lblDescription->SetLabel(text);
  m_lblDescription->Wrap(m_intWrapWidth);
  m_pnlDescription->Layout();
  m_pnlDescription->Fit();
}

// Tests for an empty value, then the length, then the characters, and reports the first failure:
// with a minimum of 6, "1234" gives the message with 6 in it. It reads the masked field, so a
// change in the plain field has to be copied over first. For the other types it leaves the error
// line alone, which then belongs to their own checks.
void PinSettingsPnl::ValidatePinValue() {
  if (SelectedType() != PinTypeDefaultValue) return;
  const wxString value = m_txtMasked->GetValue();
  const wxString invalid = RoleText(wxTRANSLATE("Please input a valid User PIN value."),
                                    wxTRANSLATE("Please input a valid SO PIN value."));
  const int minimum = m_minLength.spin->GetValue();
  if (value.empty()) {
    SetErrorText(invalid);
  } else if (static_cast<int>(value.length()) < minimum) {
    // Both role texts and their translations must keep the %d, which receives the minimum.
    SetErrorText(wxString::Format(RoleText(wxTRANSLATE("User PIN must be at least %d characters long."),
                                           wxTRANSLATE("SO PIN must be at least %d characters long.")),
                                  minimum));
  } else if (!IsValidCharString(value, CHAR_MODE_PIN)) {
    SetErrorText(invalid);
  } else {
    SetErrorText(wxEmptyString);
  }
}

void PinSettingsPnl::ValidateRandomOptions() {
  if (SelectedType() != PinTypeRandomlyGenerated) return;
  // The two letter cases need no test of their own, because the handlers keep "Use Letters" ticked
  // while either of them is.
  if (!m_chkUseLetters->GetValue() && !m_chkUseNumbers->GetValue() && !m_chkUseSymbols->GetValue()) {
    SetErrorText(_("Please check at least one option under Randomization Settings."));
  } else {
    SetErrorText(wxEmptyString);
  }
}

// Keeps the minimum from exceeding the maximum when one of them is moved; the one just moved wins.
// With 6 and 6, a maximum lowered to 5 makes both 5, and a minimum raised to 7 makes both 7.
// Setting a spin by code raises no event, so both number fields are refreshed here.
void PinSettingsPnl::SyncLengthLimits(bool maxChanged) {
  int minimum = m_minLength.spin->GetValue();
  int maximum = m_maxLength.spin->GetValue();
  if (minimum > maximum) {
    const int common = maxChanged ? maximum : minimum;
    m_minLength.spin->SetValue(common);
    m_maxLength.spin->SetValue(common);
    settings_pages::ShowSpinValue(m_minLength);
    settings_pages::ShowSpinValue(m_maxLength);
    maximum = common;
  }
  if (SelectedType() != PinTypeDefaultValue) return;
  // A value that no longer fits is emptied, not cut: 8 characters under a maximum of 6 leave an
  // empty field, and the validation below then asks for a new value. A shortened PIN would be one
  // the user never entered.
  if (static_cast<int>(m_txtMasked->GetValue().length()) > maximum) SetValueFields(wxEmptyString);
  m_txtMasked->SetMaxLength(static_cast<unsigned long>(maximum));
  m_txtPlain->SetMaxLength(static_cast<unsigned long>(maximum));
  ValidatePinValue();
}

// Writes both fields without raising text events, so the strength label and the validation are
// left to the caller.
void PinSettingsPnl::SetValueFields(const wxString &value) {
  m_txtMasked->ChangeValue(value);
  m_txtPlain->ChangeValue(value);
}

wxTextCtrl &PinSettingsPnl::VisibleValueField() const {
  return m_chkShowCharacters->GetValue() ? *m_txtPlain : *m_txtMasked;
}

// Also called directly by LoadSettings, so it works from the selection and not from the event.
// With no type selected, the groups and the error line stay as they are.
void PinSettingsPnl::OnPinTypeChanged(wxCommandEvent &) {
  const int type = SelectedType();
  ShowDescription(type);
  wxCommandEvent none;
  switch (type) {
    case PinTypeDefaultValue:
      // Showing the group reveals both value fields at once. The box is therefore unticked and
      // OnShowCharacters called, which leaves only the masked field visible.
      m_valueGroup->ShowItems(true);
      m_chkShowCharacters->SetValue(false);
      m_txtPlain->Hide();
      m_randomBox->ShowItems(false);
      OnShowCharacters(none);
      OnUseDefaultValue(none);
      // Has to follow OnUseDefaultValue, which ends by clearing the error line; otherwise a stored
      // value that is too short would pass as valid.
      ValidatePinValue();
      break;
    case PinTypeManualInput:
      m_valueGroup->ShowItems(false);
      m_randomBox->ShowItems(false);
      // OnUseDefaultValue may have disabled the maximum length. That lock belongs to the default
      // value type, so the other types release it.
      m_maxLength.field->Enable();
      m_maxLength.spin->Enable();
      SetErrorText(wxEmptyString);
      break;
    case PinTypeRandomlyGenerated:
      m_valueGroup->ShowItems(false);
      m_randomBox->ShowItems(true);
      m_maxLength.field->Enable();
      m_maxLength.spin->Enable();
      ValidateRandomOptions();
      break;
    default:
      break;
  }
  Layout();
}

void PinSettingsPnl::OnShowCharacters(wxCommandEvent &) {
  if (SelectedType() != PinTypeDefaultValue) return;
  const bool plain = m_chkShowCharacters->GetValue();
  m_txtPlain->Show(plain);
  m_txtMasked->Show(!plain);
  // The layout runs after the swap, because a hidden field has no place in the row; the field that
  // is now visible then takes the focus.
  Layout();
  VisibleValueField().SelectAll();
  VisibleValueField().SetFocus();
}

// Ticked, it puts in the factory PIN and locks the value and the maximum length; unticked, it
// unlocks them and leaves the contents as the starting point for editing.
void PinSettingsPnl::OnUseDefaultValue(wxCommandEvent &) {
  if (SelectedType() != PinTypeDefaultValue) return;
  const bool useDefault = m_chkUseDefault->GetValue();
  if (useDefault) {
    SetValueFields(kFactoryDefaultPin);
    // Set by hand, because SetValueFields raises no event that would update it.
    m_lblStrength->SetLabel(GetStrengthText(kFactoryDefaultPin));
    // 8 is the top of both length ranges, so the minimum, which stays adjustable, cannot pass the
    // locked maximum.
    m_maxLength.spin->SetValue(8);
    settings_pages::ShowSpinValue(m_maxLength);
  }
  for (wxWindow *control : {static_cast<wxWindow *>(m_txtMasked), static_cast<wxWindow *>(m_txtPlain),
                            static_cast<wxWindow *>(m_maxLength.field),
                            static_cast<wxWindow *>(m_maxLength.spin)}) {
    control->Enable(!useDefault);
  }
  VisibleValueField().SelectAll();
  VisibleValueField().SetFocus();
  SetErrorText(wxEmptyString);
}

void PinSettingsPnl::OnMaskedValueChanged(wxCommandEvent &) {
  // ChangeValue, not SetValue: an event from the plain field would call OnPlainValueChanged, which
  // writes back here.
  m_txtPlain->ChangeValue(m_txtMasked->GetValue());
  m_lblStrength->SetLabel(GetStrengthText(m_txtMasked->GetValue()));
  ValidatePinValue();
}

void PinSettingsPnl::OnPlainValueChanged(wxCommandEvent &) {
  // The copy comes before ValidatePinValue, which looks at the masked field only.
  m_txtMasked->ChangeValue(m_txtPlain->GetValue());
  m_lblStrength->SetLabel(GetStrengthText(m_txtPlain->GetValue()));
  ValidatePinValue();
}

void PinSettingsPnl::OnErrorLimitSpin(wxSpinEvent &) { settings_pages::ShowSpinValue(m_errorLimit); }

void PinSettingsPnl::OnMinLengthSpin(wxSpinEvent &) {
  settings_pages::ShowSpinValue(m_minLength);
  // False says that the minimum was moved, so the maximum gives way if the two cross.
  SyncLengthLimits(false);
  ValidatePinValue();
}

// The spin wraps, so pressing up at 8 gives 4. With a minimum of 6 the two then cross, and because
// the maximum was moved, both become 4.
void PinSettingsPnl::OnMaxLengthSpin(wxSpinEvent &) {
  settings_pages::ShowSpinValue(m_maxLength);
  SyncLengthLimits(true);
  ValidatePinValue();
}

// Passes its state on to both letter cases. SetValue raises no event, so OnUppercase and
// OnLowercase do not run in between.
void PinSettingsPnl::OnUseLetters(wxCommandEvent &) {
  m_chkUppercase->SetValue(m_chkUseLetters->GetValue());
  m_chkLowercase->SetValue(m_chkUseLetters->GetValue());
  ValidateRandomOptions();
}

// "Use Letters" follows its two cases: ticking one ticks it, and it is cleared only when the last
// one goes. Unticking Uppercase while Lowercase is ticked leaves it on.
void PinSettingsPnl::OnUppercase(wxCommandEvent &) {
  if (m_chkUppercase->GetValue()) {
    m_chkUseLetters->SetValue(true);
  } else if (!m_chkLowercase->GetValue()) {
    m_chkUseLetters->SetValue(false);
  }
  ValidateRandomOptions();
}

// The counterpart of OnUppercase, with the same rule seen from the other box.
void PinSettingsPnl::OnLowercase(wxCommandEvent &) {
  if (m_chkLowercase->GetValue()) {
    m_chkUseLetters->SetValue(true);
  } else if (!m_chkUppercase->GetValue()) {
    m_chkUseLetters->SetValue(false);
  }
  ValidateRandomOptions();
}

void PinSettingsPnl::OnUseNumbersOrSymbols(wxCommandEvent &) { ValidateRandomOptions(); }

// Meant for a newly built page: the SO labels replace the User labels of the constructor, and
// nothing here puts the User labels back.
void PinSettingsPnl::LoadSettings(const GORMIKSettings &store, bool isSo, int wrapWidth) {
  // Role and wrap width are set before any control, because the handlers reached below use them
  // for their texts.
  m_bIsSo = isSo;
  m_intWrapWidth = wrapWidth;
  if (isSo) {
    m_lblHeader->SetLabel(_("Customize SO PIN settings"));
    m_lblType->SetLabel(_("SO PIN Type:"));
    m_lblValue->SetLabel(_("SO PIN Value:"));
    m_chkUseDefault->SetLabel(_("Use TRV-default SO PIN value"));
    m_attributesBox->GetStaticBox()->SetLabel(_("SO PIN Attributes"));
  }
  const int type = isSo ? store.GetSoPinType() : store.GetUserPinType();
  // A stored type that is none of the three leaves no type selected: the page stays
  // invalid until the user chooses one.
  const bool knownType = type >= PinTypeDefaultValue && type <= PinTypeRandomlyGenerated;
  m_choType->SetSelection(knownType ? type : wxNOT_FOUND);
  // SetValue raises a text event on purpose: OnMaskedValueChanged copies the value to the plain
  // field and rates its strength. The limits are not loaded yet, so the validation that counts is
  // the one in OnPinTypeChanged at the end.
  m_txtMasked->SetValue(isSo ? store.GetDefaultSoPinValue() : store.GetDefaultUserPinValue());
  // Numbers outside a spin's range show as the nearest value it can hold.
  auto load = [](settings_pages::NumberSpin &target, int value) {
    // A stored error limit of 15 becomes 8 and one of 0 becomes 1. GetSettings reads the spin, so
    // it returns the adjusted number and not the stored one.
    target.spin->SetValue(settings_pages::ClampToSpin(*target.spin, value));
    settings_pages::ShowSpinValue(target);
  };
  load(m_errorLimit, isSo ? store.GetSoPinErrorLimit() : store.GetUserPinErrorLimit());
  load(m_minLength, isSo ? store.GetSoPinMinLen() : store.GetUserPinMinLen());
  load(m_maxLength, isSo ? store.GetSoPinMaxLen() : store.GetUserPinMaxLen());
  m_chkUppercase->SetValue(isSo ? store.GetRandomSoPinUseUppercaseLetters()
                                : store.GetRandomUserPinUseUppercaseLetters());
  m_chkLowercase->SetValue(isSo ? store.GetRandomSoPinUseLowercaseLetters()
                                : store.GetRandomUserPinUseLowercaseLetters());
  // Not stored on its own but derived from the two letter cases, by the same rule the handlers
  // follow.
  m_chkUseLetters->SetValue(m_chkUppercase->GetValue() || m_chkLowercase->GetValue());
  m_chkUseNumbers->SetValue(isSo ? store.GetRandomSoPinUseNumbers() : store.GetRandomUserPinUseNumbers());
  m_chkUseSymbols->SetValue(isSo ? store.GetRandomSoPinUseSymbols() : store.GetRandomUserPinUseSymbols());

  wxCommandEvent none;
  // The store has no flag for this box; it is ticked when the stored value equals the factory PIN.
  // For the default value type this also replaces the loaded maximum length by 8. For the other
  // types only the tick is set, and it takes effect when the user switches to the default value
  // type.
  if (m_txtMasked->GetValue() == kFactoryDefaultPin) {
    m_chkUseDefault->SetValue(true);
    OnUseDefaultValue(none);
  }
  wxSpinEvent noSpin;
  OnErrorLimitSpin(noSpin);
  // Comes after all the values, since it validates them and settles what is visible and enabled.
  OnPinTypeChanged(none);
  // The groups just shown or hidden change the space the page needs, so it is measured again.
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
}

// Copies what the page holds without asking IsValid, so the caller checks that first: with no type
// selected, pinType would be -1.
void PinSettingsPnl::GetSettings(PinSettings &settings) const {
  settings.pinType = SelectedType();
  // Only the default value type returns the text of the field. The other types return the factory
  // PIN, so a value typed before the type was changed does not reach the record.
  settings.defaultValue =
      settings.pinType == PinTypeDefaultValue ? m_txtMasked->GetValue() : wxString(kFactoryDefaultPin);
  settings.errorLimit = m_errorLimit.spin->GetValue();
  settings.minLength = m_minLength.spin->GetValue();
  settings.maxLength = m_maxLength.spin->GetValue();
  const bool random = settings.pinType == PinTypeRandomlyGenerated;
  // Outside the random type the four options are returned as true, whatever the hidden boxes say:
  // manual input with only numbers ticked still gives four times true. For the random type the
  // boxes count, and "Use Letters" shows up only through its two cases.
  settings.useUppercase = !random || m_chkUppercase->GetValue();
  settings.useLowercase = !random || m_chkLowercase->GetValue();
  settings.useNumbers = !random || m_chkUseNumbers->GetValue();
  settings.useSymbols = !random || m_chkUseSymbols->GetValue();
}
