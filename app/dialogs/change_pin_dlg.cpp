#include "app/dialogs/change_pin_dlg.h"

#include "app/dialogs/dialog_layout.h"
#include "token/random_pin.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

// Drawn once during static initialisation, so the values can differ between runs and are shared by
// the instances of the dialog. Code that looks a control up must go through these constants, not
// through a number.
const wxWindowID ChangePinDlg::ID_LBL_HEADER = wxNewId();
const wxWindowID ChangePinDlg::ID_PNL_HEADER = wxNewId();
const wxWindowID ChangePinDlg::ID_LBL_CURRENT_PIN = wxNewId();
const wxWindowID ChangePinDlg::ID_TXT_CURRENT_PIN = wxNewId();
const wxWindowID ChangePinDlg::ID_IMG_CURRENT_PIN_CHECKER = wxNewId();
const wxWindowID ChangePinDlg::ID_LBL_NEW_PIN = wxNewId();
const wxWindowID ChangePinDlg::ID_TXT_NEW_PIN = wxNewId();
const wxWindowID ChangePinDlg::ID_IMG_NEW_PIN_CHECKER = wxNewId();
const wxWindowID ChangePinDlg::ID_LBL_NEW_PIN_COPY = wxNewId();
const wxWindowID ChangePinDlg::ID_TXT_NEW_PIN_COPY = wxNewId();
const wxWindowID ChangePinDlg::ID_IMG_NEW_PIN_COPY_CHECKER = wxNewId();
const wxWindowID ChangePinDlg::ID_LBL_STATUS = wxNewId();
const wxWindowID ChangePinDlg::ID_BTN_LEFT = wxNewId();
const wxWindowID ChangePinDlg::ID_BTN_RIGHT = wxNewId();

namespace {

// Pixels. CreateControls turns this into an empty first row, which keeps the dialog from shrinking
// to the width of its fields.
constexpr int kMinWidth = 536;
constexpr int kBorder = 5;
// The fields' lengths until the caller's limits are applied.
constexpr unsigned long kInitialCurrentMax = 16;
constexpr unsigned long kInitialNewMax = 8;

}  // namespace

ChangePinDlg::ChangePinDlg(wxWindow *parent, wxWindowID id, const wxString &name, wxString label,
                           std::int32_t role, std::int32_t minLength, std::int32_t maxLength,
                           std::int32_t currentMaxLength, bool askCurrentPin,
                           wxString currentPin)
    : TokenDialog(parent),
      m_role(role),
      m_askCurrentPin(askCurrentPin),
      m_minLength(minLength),
      m_maxLength(maxLength),
      m_currentMaxLength(currentMaxLength),
      m_strSuppliedPin(currentPin)
{
  WipeString(currentPin);
  CreateControls();
  GetSizer()->Fit(this);
  Centre();

  Connect(ID_BTN_LEFT, wxEVT_BUTTON, wxCommandEventHandler(ChangePinDlg::OnOkClick));
  ConnectCancelAndClose();
  Connect(wxID_ANY, wxEVT_INIT_DIALOG, wxInitDialogEventHandler(ChangePinDlg::OnInitDialog));
  TakeCallerIdentity(id, name);

  ApplyRole(label);
  if (!m_askCurrentPin) GetSizer()->Show(m_currentRow, false, true);
  ApplyHeader();
  AlignLabelColumns();

  for (wxTextCtrl *field : {m_txtCurrentPin, m_txtNewPin, m_txtNewPinCopy}) EmptySecretField(field);
  LimitField(m_txtCurrentPin, m_currentMaxLength);
  LimitField(m_txtNewPin, m_maxLength);
  LimitField(m_txtNewPinCopy, m_maxLength);

  SetStatus(wxEmptyString);
  m_pnlHeader->Layout();
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Layout();
  Centre();
}

ChangePinDlg::~ChangePinDlg()
{
  // The supplied PIN lives this long because a refused entry leaves the dialog open, and the next
  // OK needs it again.
  WipeString(m_strSuppliedPin);
  WipeString(m_strNewPin);
  WipeString(m_strCurrentPin);
}

void ChangePinDlg::CreateControls()
{
  auto *grid = new wxFlexGridSizer(0, 1, 0, 0);
  // A spacer, not a control: 536 wide and 5 high, it sets the least width of the grid's single
  // column.
  grid->Add(kMinWidth, kBorder);

  auto *frame = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  // The controls inside the frame are children of the static box itself, not siblings of it, so
  // hiding or moving the box takes them along.
  wxWindow *box = frame->GetStaticBox();
  m_pnlHeader = HeaderPanel(box, {ID_PNL_HEADER, "ID_PNL_HEADER"});
  m_lblHeader = AddHeaderLabel(m_pnlHeader, {ID_LBL_HEADER, "ID_LBL_HEADER"}, _("Change User PIN"));
  frame->Add(m_pnlHeader, 0, wxALL | wxEXPAND, kBorder);

  auto *current = PinRowGrid();
  const PinRow currentRow =
      AddPinRow(current, box, {ID_LBL_CURRENT_PIN, "ID_LBL_CURRENT_PIN"}, _("Current User PIN:"),
                {ID_TXT_CURRENT_PIN, "ID_TXT_CURRENT_PIN"},
                {ID_IMG_CURRENT_PIN_CHECKER, "ID_IMG_CURRENT_PIN_CHECKER"}, wxSize(16, 16));
  // Kept so that the constructor can hide the row as a whole.
  m_currentRow = current;
  frame->Add(current, 0, wxEXPAND);

  auto *fresh = PinRowGrid();
  const PinRow newRow = AddPinRow(fresh, box, {ID_LBL_NEW_PIN, "ID_LBL_NEW_PIN"}, _("New User PIN:"),
                                  {ID_TXT_NEW_PIN, "ID_TXT_NEW_PIN"},
                                  {ID_IMG_NEW_PIN_CHECKER, "ID_IMG_NEW_PIN_CHECKER"});
  frame->Add(fresh, 0, wxEXPAND);

  auto *copy = PinRowGrid();
  const PinRow copyRow = AddPinRow(copy, box, {ID_LBL_NEW_PIN_COPY, "ID_LBL_NEW_PIN_COPY"},
                                   _("Verify New User PIN:"), {ID_TXT_NEW_PIN_COPY, "ID_TXT_NEW_PIN_COPY"},
                                   {ID_IMG_NEW_PIN_COPY_CHECKER, "ID_IMG_NEW_PIN_COPY_CHECKER"});
  frame->Add(copy, 0, wxEXPAND);
  grid->Add(frame, 1, wxALL | wxEXPAND, kBorder);

  m_lblCurrentPin = currentRow.label;
  m_txtCurrentPin = currentRow.field;
  m_lblNewPin = newRow.label;
  m_txtNewPin = newRow.field;
  m_lblNewPinCopy = copyRow.label;
  m_txtNewPinCopy = copyRow.field;
  m_txtCurrentPin->SetMaxLength(kInitialCurrentMax);
  m_txtNewPin->SetMaxLength(kInitialNewMax);
  m_txtNewPinCopy->SetMaxLength(kInitialNewMax);
  for (wxTextCtrl *field : {m_txtCurrentPin, m_txtNewPin, m_txtNewPinCopy}) ForgetOnDestroy(field);

  grid->Add(CreateStatusRow(ID_LBL_STATUS, "ID_LBL_STATUS", ID_BTN_LEFT, "ID_BTN_LEFT",
                            ID_BTN_RIGHT, "ID_BTN_RIGHT", _("Change User PIN")),
            0, wxEXPAND);
  SetSizer(grid);
}

void ChangePinDlg::ApplyRole(const wxString &label)
{
  wxString purpose;
  // For a role that is neither of the two, purpose stays empty and the title ends after the dash.
  if (m_role == PIN_ROLE_USER)
    purpose = wxString::Format(_("Change User PIN for \"%s\""), label);
  else if (m_role == PIN_ROLE_SO)
    purpose = wxString::Format(_("Change SO PIN for \"%s\""), label);
  SetTitle(wxString::Format("%s - %s", kProgramName, purpose));

  // CreateControls already wrote the User PIN texts, so only the SO role has labels to replace.
  if (m_role == PIN_ROLE_SO) {
    m_lblCurrentPin->SetLabel(_("Current SO PIN:"));
    m_lblNewPin->SetLabel(_("New SO PIN:"));
    m_lblNewPinCopy->SetLabel(_("Verify New SO PIN:"));
  }
}

// The header only explains the default-PIN case; otherwise the band stays empty.
void ChangePinDlg::ApplyHeader()
{
  if (m_askCurrentPin) {
    // Only the label goes; the grey panel stays in the layout.
    m_lblHeader->Hide();
    return;
  }
  if (m_role == PIN_ROLE_USER)
    m_lblHeader->SetLabel(_("This application detected your token with a default User PIN.") + "\n" +
                          _("To make your token more secure, please change your User PIN now."));
  else if (m_role == PIN_ROLE_SO)
    m_lblHeader->SetLabel(_("This application detected your token with a default SO PIN.") + "\n" +
                          _("To make your token more secure, please change your SO PIN now."));
  else
    m_lblHeader->SetLabel(wxEmptyString);
}

// Each row is a grid of its own, so the fields line up only when the labels are as wide.
void ChangePinDlg::AlignLabelColumns()
{
  // Starts at 0 x 0 and grows in each direction separately. Labels 90, 110 and 100 wide give 110,
  // which all three then get as their minimum. The hidden current-PIN label is measured too.
  wxSize widest;
  for (wxStaticText *label : {m_lblCurrentPin, m_lblNewPin, m_lblNewPinCopy})
    widest.IncTo(label->GetBestSize());
  for (wxStaticText *label : {m_lblCurrentPin, m_lblNewPin, m_lblNewPinCopy})
    label->SetMinSize(widest);
}

wxString ChangePinDlg::GetErrorText(std::int32_t role, PinCheckResult result) const
{
  // The minimum is handed along for the too-short text, which names it.
  return PinCheckText(role, result, m_minLength);
}

void ChangePinDlg::OnOkClick(wxCommandEvent &) { Accept(); }

// Works on local copies and leaves the stored PINs alone until the entry is accepted, so a refused
// attempt never changes what the getters return.
void ChangePinDlg::Accept()
{
  // With the row hidden its field is empty, so the PIN given to the constructor stands in and goes
  // through the same check.
  wxString current = m_askCurrentPin ? m_txtCurrentPin->GetValue() : m_strSuppliedPin;
  wxString fresh = m_txtNewPin->GetValue();
  wxString copy = m_txtNewPinCopy->GetValue();
  // Only the minimum is passed. The maximum rests on the field limits set in the constructor.
  const PinCheckResult result = ValidatePinChange(current, fresh, copy, m_minLength);
  if (result == PIN_CHECK_ACCEPTED) {
    // Wiped before the assignment, which could otherwise release the old text without clearing it.
    WipeString(m_strCurrentPin);
    WipeString(m_strNewPin);
    m_strCurrentPin = current;
    m_strNewPin = fresh;
  } else {
    SetStatus(GetErrorText(m_role, result));
    FocusAfter(result);
  }
  // Done on both paths and before Finish, so the local copies are gone by the time the dialog
  // ends.
  for (wxString *text : {&current, &fresh, &copy}) WipeString(*text);
  if (result == PIN_CHECK_ACCEPTED) Finish(wxID_OK);
}

void ChangePinDlg::FocusAfter(PinCheckResult result)
{
  switch (result) {
    case PIN_CHECK_CURRENT_EMPTY:
      FocusOnly(m_txtCurrentPin);
      break;
    case PIN_CHECK_NEW_EMPTY:
    case PIN_CHECK_SAME_AS_CURRENT:
    case PIN_CHECK_INVALID_CHARACTER:
      SelectAllAndFocus(m_txtNewPin);
      break;
    // A short PIN only lacks characters, so the text stays unselected and typing continues at its
    // end. The other faults of the new PIN select it, and the next key replaces it.
    case PIN_CHECK_TOO_SHORT:
      CaretToEndAndFocus(m_txtNewPin);
      break;
    case PIN_CHECK_CONFIRMATION_EMPTY:
    case PIN_CHECK_CONFIRMATION_DIFFERS:
      SelectAllAndFocus(m_txtNewPinCopy);
      break;
    case PIN_CHECK_ACCEPTED:
      break;
  }
}

// Every show starts with empty fields; the status line keeps the workflow's text.
void ChangePinDlg::OnInitDialog(wxInitDialogEvent &)
{
  for (wxTextCtrl *field : {m_txtCurrentPin, m_txtNewPin, m_txtNewPinCopy}) EmptySecretField(field);
  (m_askCurrentPin ? m_txtCurrentPin : m_txtNewPin)->SetFocus();
  MakeLeftButtonDefault();
}
