/*
 * Builds the token page and keeps its label field, two check boxes and error line consistent with
 * each other. Edits to the label go through OnLabelChanged, whose verdict is stored nowhere but in
 * the error line, and IsValid reads it back from there. LoadSettings fills the controls from the
 * store and runs the same handlers as a user's click, so the length limit and the label check also
 * apply to saved values. GetSettings copies the controls out without checking them, so a caller
 * asks IsValid first.
 */
#include "app/settings/token_settings_pnl.h"

#include <wx/checkbox.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "settings/gormik_settings.h"
#include "token/text_utils.h"

const long TokenSettingsPnl::ID_STATICTEXT2 = wxNewId();
const long TokenSettingsPnl::ID_PANEL1 = wxNewId();
const long TokenSettingsPnl::ID_TEXTCTRL1 = wxNewId();
const long TokenSettingsPnl::ID_CHECKBOX1 = wxNewId();
const long TokenSettingsPnl::ID_CHECKBOX2 = wxNewId();
const long TokenSettingsPnl::ID_STATICTEXT1 = wxNewId();
const long TokenSettingsPnl::ID_TEXTCTRL2 = wxNewId();
const long TokenSettingsPnl::ID_SPINBUTTON1 = wxNewId();
const long TokenSettingsPnl::ID_STATICTEXT3 = wxNewId();

namespace {

// A label equal to this text is what LoadSettings treats as the default. Its 5 characters fit both
// length limits, so choosing it never needs a cut.
const char kDefaultLabel[] = "VELDA";

}  // namespace

TokenSettingsPnl::TokenSettingsPnl(wxWindow *parent)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "wxID_ANY") {
  auto *top = new wxBoxSizer(wxVERTICAL);
  top->Add(settings_pages::CreateBand(this, ID_PANEL1, ID_STATICTEXT2, "ID_STATICTEXT2",
                                      _("Customize general token settings")),
           0, wxALL | wxEXPAND, 5);

  auto *labelBox = new wxStaticBoxSizer(wxVERTICAL, this, _("Token Label"));
  m_txtLabel = new wxTextCtrl(this, ID_TEXTCTRL1, kDefaultLabel, wxDefaultPosition, wxDefaultSize,
                              0, wxDefaultValidator, "ID_TEXTCTRL1");
  m_txtLabel->SetMaxLength(kLabelLength);
  // Matches the ticked default box below: the field can be edited only while that box is clear.
  m_txtLabel->Disable();
  labelBox->Add(m_txtLabel, 0, wxALL | wxEXPAND, 5);
  m_chkAppendSerial = new wxCheckBox(this, ID_CHECKBOX1, _("Append card serial number to label"),
                                     wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                     "ID_CHECKBOX1");
  labelBox->Add(m_chkAppendSerial, 0, wxALL, 5);
  m_chkUseDefault = new wxCheckBox(this, ID_CHECKBOX2, _("Use TRV-default token label"),
                                   wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                   "ID_CHECKBOX2");
  m_chkUseDefault->SetValue(true);
  labelBox->Add(m_chkUseDefault, 0, wxALL, 5);
  top->Add(labelBox, 0, wxALL | wxEXPAND, 5);

  auto *pairsBox = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Token Key Pairs"));
  pairsBox->Add(new wxStaticText(this, ID_STATICTEXT1, _("Maximum RSA Key Pairs:"), wxDefaultPosition,
                                 wxDefaultSize, 0, "ID_STATICTEXT1"), 0,
                wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_keyPairs = settings_pages::CreateNumberSpin(
      this, *pairsBox, {ID_TEXTCTRL2, "ID_TEXTCTRL2", ID_SPINBUTTON1, "ID_SPINBUTTON1"}, 40, 2, 1,
      10, 10);
  top->Add(pairsBox, 0, wxALL | wxEXPAND, 5);

  m_lblError = settings_pages::CreateErrorLine(this, ID_STATICTEXT3, "ID_STATICTEXT3",
                                               _("Please input a valid token label."));
  top->Add(m_lblError, 0, wxALL | wxEXPAND, 5);
  top->Add(settings_pages::kPageMinWidth, 3, 0);
  SetSizer(top);
  top->Fit(this);
  top->SetSizeHints(this);

  // Bound last, when the controls that the handlers use all exist; OnLabelChanged, for one, writes
  // to m_lblError.
  m_txtLabel->Bind(wxEVT_TEXT, &TokenSettingsPnl::OnLabelChanged, this);
  m_chkAppendSerial->Bind(wxEVT_CHECKBOX, &TokenSettingsPnl::OnAppendSerialNumber, this);
  m_chkUseDefault->Bind(wxEVT_CHECKBOX, &TokenSettingsPnl::OnUseDefaultLabel, this);
  m_keyPairs.spin->Bind(wxEVT_SPIN, &TokenSettingsPnl::OnKeyPairsSpin, this);
}

void TokenSettingsPnl::LoadSettings(const GORMIKSettings &store) {
  // SetValue sends a text event, so OnLabelChanged checks the stored label and sets the error
  // line.
  m_txtLabel->SetValue(store.GetTokenLabel());
  m_chkAppendSerial->SetValue(store.GetAppendSerialNumberToLabel());
  // A stored count outside the spin button's range is brought into it first, so the page may show,
  // and later return, a different number from the stored one.
  m_keyPairs.spin->SetValue(settings_pages::ClampToSpin(*m_keyPairs.spin, store.GetMaxRsaKeyPairs()));
  settings_pages::ShowSpinValue(m_keyPairs);
  // The handler ignores its event, so an empty one will do. It has to run after the label and the
  // check box are set, as it cuts the one according to the other.
  wxCommandEvent none;
  OnAppendSerialNumber(none);
  // Compared after the possible cut, so the decision rests on the text that the field really
  // shows. The default box is not a stored setting; it is derived here each time.
  const bool isDefault = m_txtLabel->GetValue() == kDefaultLabel;
  m_txtLabel->Enable(!isDefault);
  m_chkUseDefault->SetValue(isDefault);
}

void TokenSettingsPnl::GetSettings(TokenSettings &settings) const {
  settings.label = m_txtLabel->GetValue();
  settings.appendSerialNumber = m_chkAppendSerial->GetValue();
  // Read from the spin button, which holds the number; the text field beside it is refreshed from
  // there by ShowSpinValue.
  settings.maxRsaKeyPairs = m_keyPairs.spin->GetValue();
}

// The visible text is the state, so SetErrorText with any non-empty text makes the page invalid,
// whoever calls it. The next edit of the label replaces that text.
bool TokenSettingsPnl::IsValid() const { return m_lblError->GetLabel().empty(); }

void TokenSettingsPnl::SetErrorText(const wxString &text) {
  m_lblError->SetLabel(text);
  // The new text can need a different size, so the sizers are run again.
  Layout();
}

void TokenSettingsPnl::OnLabelChanged(wxCommandEvent &) {
  const wxString label = m_txtLabel->GetValue();
  if (label.empty() || !IsValidCharString(label, CHAR_MODE_LABEL)) {
    SetErrorText(_("Invalid token label."));
    return;
  }
  const int trimmed = CountTrimmedBlanks(label);
  // Tested before the counts, so that a label of blanks only is called invalid: for a single blank
  // both numbers are 1, and the next branch would otherwise complain about a white-space in a
  // label that has nothing else.
  if (trimmed == static_cast<int>(label.length())) {
    SetErrorText(_("Invalid token label."));
  } else if (trimmed == 1) {
    SetErrorText(_("Token label should not contain a white-space."));
  } else if (trimmed > 1) {
    SetErrorText(_("Token label should not contain white-spaces."));
  } else {
    SetErrorText(wxEmptyString);
  }
}

// Sets the length limit that goes with the check box. Ticking it cuts a label of 20 characters to
// its first 15; clearing it raises the limit to 32 again but does not bring the lost characters
// back.
void TokenSettingsPnl::OnAppendSerialNumber(wxCommandEvent &) {
  if (m_chkAppendSerial->GetValue()) {
    if (static_cast<int>(m_txtLabel->GetValue().length()) > kLabelLengthWithSerial) {
      // The text is cut explicitly before the limit is lowered. SetValue sends a text event, so
      // the shortened label is checked afresh; a cut right after a blank, for example, can leave
      // one at the end.
      m_txtLabel->SetValue(m_txtLabel->GetValue().Left(kLabelLengthWithSerial));
    }
    m_txtLabel->SetMaxLength(kLabelLengthWithSerial);
  } else {
    m_txtLabel->SetMaxLength(kLabelLength);
  }
  m_txtLabel->SetInsertionPointEnd();
  m_txtLabel->SetFocus();
}

void TokenSettingsPnl::OnUseDefaultLabel(wxCommandEvent &) {
  if (m_chkUseDefault->GetValue()) {
    // ChangeValue sends no text event, so OnLabelChanged does not run and an error left by the
    // previous label has to be cleared by hand.
    m_txtLabel->ChangeValue(kDefaultLabel);
    SetErrorText(wxEmptyString);
  }
  // Clearing the box leaves the default text in place but editable and selected, so that typing
  // replaces it.
  m_txtLabel->Enable(!m_chkUseDefault->GetValue());
  m_txtLabel->SelectAll();
  m_txtLabel->SetFocus();
}

void TokenSettingsPnl::OnKeyPairsSpin(wxSpinEvent &) { settings_pages::ShowSpinValue(m_keyPairs); }
