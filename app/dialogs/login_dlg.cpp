/*
 * Builds a one-field dialog for a secret and hands the typed text back to the caller. The
 * constructor fixes the mode first, then lays out the controls, and the header, the caption and
 * the empty-field text all follow from that mode. Each show runs OnInit, which clears the field;
 * the left button then runs Accept, which either stays open with a status text or stores the input
 * and finishes with wxID_OK. The stored secret stays in the dialog until the next accepted input
 * or the destructor wipes it.
 */
#include "app/dialogs/login_dlg.h"

#include "app/dialogs/dialog_layout.h"
#include "token/random_pin.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

const wxWindowID LogInDlg::ID_LBL_HEADER = wxNewId();
const wxWindowID LogInDlg::ID_PNL_LOGIN_HEADER = wxNewId();
const wxWindowID LogInDlg::ID_TXT_PIN = wxNewId();
const wxWindowID LogInDlg::ID_LBL_STATUS = wxNewId();
const wxWindowID LogInDlg::ID_BTN_LEFT = wxNewId();
const wxWindowID LogInDlg::ID_BTN_RIGHT = wxNewId();

namespace {

constexpr int kMinWidth = 540;
constexpr int kFieldWidth = 300;
constexpr int kFieldMargin = 10;
constexpr int kBorder = 5;

}  // namespace

// The mode is set in the initialiser list because HeaderText and CaptionText read it in the body.
// CreateControls must come before the label, the sizer and the field are used.
LogInDlg::LogInDlg(wxWindow *parent, wxWindowID id, const wxString &name, wxString label,
                   int maxLength)
    : TokenDialog(parent), m_mode(ModeOf(id, name))
{
  Move(wxDefaultPosition);
  SetTitle(kProgramName);
  CreateControls();
  m_lblHeader->SetLabel(HeaderText(label));
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Centre();

  Connect(ID_BTN_LEFT, wxEVT_BUTTON, wxCommandEventHandler(LogInDlg::Accept));
  ConnectCancelAndClose();
  Connect(wxID_ANY, wxEVT_INIT_DIALOG, wxInitDialogEventHandler(LogInDlg::OnInit));

  SetTitle(CaptionText(label));
  SetStatus(wxEmptyString);
  EmptySecretField(m_txtPin);
  LimitField(m_txtPin, maxLength);
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  CentreOnParent();
  TakeCallerIdentity(id, name);
}

// This wipes the dialog's own string only; GetPin returns by value, so a caller's copy is the
// caller's to wipe.
LogInDlg::~LogInDlg() { WipeString(m_strPin); }

// Both halves of an identity must match: kSoPinId with kUserPinName gives Mode::None, hence the
// plain "Login" header, a caption of just the program name and no empty-field text.
LogInDlg::Mode LogInDlg::ModeOf(wxWindowID id, const wxString &name)
{
  if (id == kUserPinId && name == kUserPinName) return Mode::UserPin;
  if (id == kSoPinId && name == kSoPinName) return Mode::SoPin;
  if (id == kPasswordId && name == kPasswordName) return Mode::Password;
  return Mode::None;
}

void LogInDlg::CreateControls()
{
  auto *grid = new wxFlexGridSizer(0, 1, 0, 0);
  // A spacer 540 wide and 5 high: the grid has one column, as wide as its widest cell, so the
  // dialog cannot get narrower than this.
  grid->Add(kMinWidth, kBorder);

  auto *frame = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  m_pnlLoginHeader = HeaderPanel(frame->GetStaticBox(), {ID_PNL_LOGIN_HEADER, "ID_PNL_LOGIN_HEADER"});
  m_lblHeader = AddHeaderLabel(m_pnlLoginHeader, {ID_LBL_HEADER, "ID_LBL_HEADER"}, _("Login"));
  frame->Add(m_pnlLoginHeader, 0, wxALL | wxEXPAND, kBorder);
  m_txtPin = PasswordField(frame->GetStaticBox(), {ID_TXT_PIN, "ID_TXT_PIN"}, kFieldWidth,
                           wxTE_CENTRE);
  ForgetOnDestroy(m_txtPin);
  frame->Add(m_txtPin, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kFieldMargin);
  grid->Add(frame, 1, wxALL | wxEXPAND, kBorder);

  // The left button must keep ID_BTN_LEFT, the id the constructor connects to Accept.
  grid->Add(CreateStatusRow(ID_LBL_STATUS, "ID_LBL_STATUS", ID_BTN_LEFT, "ID_BTN_LEFT",
                            ID_BTN_RIGHT, "ID_BTN_RIGHT", wxEmptyString),
            0, wxEXPAND);
  SetSizer(grid);
}

wxString LogInDlg::HeaderText(const wxString &label) const
{
  switch (m_mode) {
    case Mode::UserPin:
      return wxString::Format(_("Enter User PIN for \"%s\"."), label);
    case Mode::SoPin:
      return _("Re-initializing this token will permanently remove all the information currently "
               "saved in the token.") +
             "\n" + _("If you would like to continue, please enter SO PIN for the token.");
    case Mode::Password:
      return _("P12/PFX Password Required") + "\n" +
             _("Please enter the password used to protect the certificate.");
    case Mode::None:
      break;
  }
  return _("Login");
}

wxString LogInDlg::CaptionText(const wxString &label) const
{
  switch (m_mode) {
    case Mode::UserPin:
      return wxString::Format("%s - %s", kProgramName, _("Login"));
    case Mode::SoPin:
      return wxString::Format("%s - %s \"%s\"", kProgramName, _("Re-initialize"), label);
    case Mode::Password:
    case Mode::None:
      break;
  }
  return kProgramName;
}

wxString LogInDlg::GetEmptyInputText() const
{
  switch (m_mode) {
    case Mode::UserPin:
      return _("Please input the User PIN.");
    case Mode::SoPin:
      return _("Please input the SO PIN.");
    case Mode::Password:
      return _("Please input the password.");
    case Mode::None:
      break;
  }
  return wxEmptyString;
}

void LogInDlg::Accept(wxCommandEvent &)
{
  // Nothing is trimmed, so a single space counts as input.
  if (m_txtPin->IsEmpty()) {
    SetStatus(GetEmptyInputText());
    FocusOnly(m_txtPin);
    return;
  }
  wxString typed = m_txtPin->GetValue();
  // The secret of an earlier accepted run is wiped before the assignment replaces it.
  WipeString(m_strPin);
  m_strPin = typed;
  WipeString(typed);
  Finish(wxID_OK);
}

// Every show starts with an empty field; the status line keeps the caller's text.
void LogInDlg::OnInit(wxInitDialogEvent &)
{
  EmptySecretField(m_txtPin);
  m_txtPin->SetFocus();
  MakeLeftButtonDefault();
}
