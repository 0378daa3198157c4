#include "app/dialogs/unlock_pin_dlg.h"

#include "app/dialogs/dialog_layout.h"
#include "app/dialogs/pin_check_texts.h"
#include "token/random_pin.h"
#include "token/text_utils.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

const wxWindowID UnlockPinDlg::ID_PANEL1 = wxNewId();
const wxWindowID UnlockPinDlg::ID_LBL_USER_PIN = wxNewId();
const wxWindowID UnlockPinDlg::ID_TXT_USER_PIN = wxNewId();
const wxWindowID UnlockPinDlg::ID_STATICBITMAP2 = wxNewId();
const wxWindowID UnlockPinDlg::ID_STATICTEXT3 = wxNewId();
const wxWindowID UnlockPinDlg::ID_TXT_USER_PIN_COPY = wxNewId();
const wxWindowID UnlockPinDlg::ID_STATICBITMAP1 = wxNewId();
const wxWindowID UnlockPinDlg::ID_STATICLINE1 = wxNewId();
const wxWindowID UnlockPinDlg::ID_STATICTEXT2 = wxNewId();
const wxWindowID UnlockPinDlg::ID_PANEL2 = wxNewId();
const wxWindowID UnlockPinDlg::ID_STATICTEXT4 = wxNewId();
const wxWindowID UnlockPinDlg::ID_TEXTCTRL3 = wxNewId();
const wxWindowID UnlockPinDlg::ID_STATICBITMAP3 = wxNewId();
const wxWindowID UnlockPinDlg::ID_LBL_STATUS = wxNewId();
const wxWindowID UnlockPinDlg::ID_BTN_LEFT = wxNewId();
const wxWindowID UnlockPinDlg::ID_BTN_RIGHT = wxNewId();

namespace {

constexpr int kMinWidth = 536;
constexpr int kBorder = 5;

}  // namespace

UnlockPinDlg::UnlockPinDlg(wxWindow *parent, wxWindowID id, const wxString &name, wxString label)
    : TokenDialog(parent)
{
  // Creates the sizer, the labels and the buttons that the rest of the constructor works on, so
  // nothing may move ahead of it.
  CreateControls();
  GetSizer()->Fit(this);
  Centre();

  Connect(ID_BTN_LEFT, wxEVT_BUTTON, wxCommandEventHandler(UnlockPinDlg::OnOkClick));
  ConnectCancelAndClose();
  Connect(wxID_ANY, wxEVT_INIT_DIALOG, wxInitDialogEventHandler(UnlockPinDlg::OnInitDialog));
  TakeCallerIdentity(id, name);

  SetTitle(wxString::Format("%s - %s", kProgramName,
                            wxString::Format(_("Unlock User PIN for \"%s\""), label)));
  SetStatus(wxEmptyString);
  // Both grids then have label columns of one width.
  m_lblSoPin->SetMinSize(m_lblUserPinCopy->GetBestSize());
  // The changed minimum width makes the earlier fit out of date, so the size, the hints and the
  // position are worked out again.
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Layout();
  Centre();
}

// Wipes the accepted PINs held in the members. The base destructor runs afterwards and empties the
// text fields.
UnlockPinDlg::~UnlockPinDlg()
{
  WipeString(m_strNewPin);
  WipeString(m_strSoPin);
}

void UnlockPinDlg::CreateControls()
{
  auto *grid = new wxFlexGridSizer(0, 1, 0, 0);
  grid->Add(kMinWidth, kBorder);
  auto *frame = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  wxWindow *box = frame->GetStaticBox();
  frame->Add(CreateUserPinPart(box), 0, wxEXPAND);
  frame->Add(new wxStaticLine(box, ID_STATICLINE1, wxDefaultPosition, wxDefaultSize,
                              wxLI_HORIZONTAL, "ID_STATICLINE1"),
             0, wxALL | wxEXPAND, kBorder);
  frame->Add(CreateSoPinPart(box), 0, wxEXPAND);
  grid->Add(frame, 1, wxALL | wxEXPAND, kBorder);
  grid->Add(CreateStatusRow(ID_LBL_STATUS, "ID_LBL_STATUS", ID_BTN_LEFT, "ID_BTN_LEFT",
                            ID_BTN_RIGHT, "ID_BTN_RIGHT", _("Unlock User PIN")),
            0, wxEXPAND);
  SetSizer(grid);
  // A further field that takes a PIN must be added to this list, or its text is not emptied when
  // the dialog goes.
  for (wxTextCtrl *field : {m_txtUserPin, m_txtUserPinCopy, m_txtSoPin}) ForgetOnDestroy(field);
}

wxSizer *UnlockPinDlg::CreateUserPinPart(wxWindow *box)
{
  auto *part = new wxBoxSizer(wxVERTICAL);
  wxPanel *hidden = HeaderPanel(box, {ID_PANEL1, "ID_PANEL1"});
  // A sizer gives no room to a hidden window, so this header does not show and leaves no gap.
  hidden->Hide();
  AddHeaderLabel(hidden, {wxID_ANY, "staticText"}, _("Unlock User PIN"));
  part->Add(hidden, 0, wxALL | wxEXPAND, kBorder);

  auto *rows = PinRowGrid();
  m_txtUserPin = AddPinRow(rows, box, {ID_LBL_USER_PIN, "ID_LBL_USER_PIN"}, _("New User PIN:"),
                           {ID_TXT_USER_PIN, "ID_TXT_USER_PIN"},
                           {ID_STATICBITMAP2, "ID_STATICBITMAP2"})
                     .field;
  const PinRow copy = AddPinRow(rows, box, {ID_STATICTEXT3, "ID_STATICTEXT3"},
                                _("Verify New User PIN:"),
                                {ID_TXT_USER_PIN_COPY, "ID_TXT_USER_PIN_COPY"},
                                {ID_STATICBITMAP1, "ID_STATICBITMAP1"});
  m_txtUserPinCopy = copy.field;
  // Kept because the constructor takes this label's best size as the minimum size of the SO PIN
  // label in the other grid.
  m_lblUserPinCopy = copy.label;
  part->Add(rows, 0, wxEXPAND);
  return part;
}

wxSizer *UnlockPinDlg::CreateSoPinPart(wxWindow *box)
{
  auto *part = new wxBoxSizer(wxVERTICAL);
  wxPanel *header = HeaderPanel(box, {ID_PANEL2, "ID_PANEL2"});
  AddHeaderLabel(header, {ID_STATICTEXT2, "ID_STATICTEXT2"},
                 _("SO PIN is required to verify authorization."));
  part->Add(header, 0, wxALL | wxEXPAND, kBorder);

  auto *rows = PinRowGrid();
  const PinRow so = AddPinRow(rows, box, {ID_STATICTEXT4, "ID_STATICTEXT4"}, _("Current SO PIN:"),
                              {ID_TEXTCTRL3, "ID_TEXTCTRL3"}, {ID_STATICBITMAP3, "ID_STATICBITMAP3"});
  // With this style the label does not resize itself to its text, so it can keep the width taken
  // from the other grid.
  so.label->SetWindowStyleFlag(so.label->GetWindowStyleFlag() | wxST_NO_AUTORESIZE);
  m_txtSoPin = so.field;
  m_lblSoPin = so.label;
  part->Add(rows, 0, wxEXPAND);
  return part;
}

// The minimum is checked in Accept, while the maximum acts through the limits on the two new-PIN
// fields. The SO PIN has a maximum of its own. Until this is called the minimum is 0.
void UnlockPinDlg::SetPinLimits(std::int32_t minLength, std::int32_t maxLength,
                                std::int32_t soMaxLength)
{
  m_minLength = minLength;
  m_maxLength = maxLength;
  LimitField(m_txtSoPin, soMaxLength);
  LimitField(m_txtUserPin, m_maxLength);
  LimitField(m_txtUserPinCopy, m_maxLength);
}

void UnlockPinDlg::ShowError(wxString text, bool clear)
{
  SetStatus(text);
  if (!clear) return;
  for (wxTextCtrl *field : {m_txtUserPin, m_txtUserPinCopy, m_txtSoPin}) EmptySecretField(field);
  m_txtUserPin->SetFocus();
}

void UnlockPinDlg::OnOkClick(wxCommandEvent &) { Accept(); }

// The SO PIN is asked first although it is the last field; the new PIN's checks are those
// of any new PIN.
void UnlockPinDlg::Accept()
{
  wxString so = m_txtSoPin->GetValue();
  wxString fresh = m_txtUserPin->GetValue();
  wxString copy = m_txtUserPinCopy->GetValue();
  const PinCheckResult result =
      so.empty() ? PIN_CHECK_CURRENT_EMPTY : ValidateNewPin(fresh, copy, m_minLength);
  if (result == PIN_CHECK_ACCEPTED) {
    // PINs from an earlier accepted entry are wiped before the assignment, which need not
    // overwrite the old characters itself.
    WipeString(m_strNewPin);
    WipeString(m_strSoPin);
    m_strNewPin = fresh;
    m_strSoPin = so;
  } else {
    // The current PIN in this dialog is the SO PIN, so that one result takes the SO texts and
    // every other refusal takes the User texts.
    const std::int32_t role = result == PIN_CHECK_CURRENT_EMPTY ? PIN_ROLE_SO : PIN_ROLE_USER;
    SetStatus(PinCheckText(role, result, m_minLength));
    // The focus goes to the field the message is about: the SO PIN, the repetition, or the new PIN
    // for all other results.
    wxTextCtrl *field = result == PIN_CHECK_CURRENT_EMPTY ? m_txtSoPin
                        : (result == PIN_CHECK_CONFIRMATION_EMPTY ||
                           result == PIN_CHECK_CONFIRMATION_DIFFERS)
                            ? m_txtUserPinCopy
                            : m_txtUserPin;
    FocusOnly(field);
  }
  // Runs for accepted and refused entries alike; an early return above it would leave the local
  // copies unwiped.
  for (wxString *text : {&so, &fresh, &copy}) WipeString(*text);
  // Comes last, so that both members are set and the local copies wiped before the modal loop is
  // told to end.
  if (result == PIN_CHECK_ACCEPTED) Finish(wxID_OK);
}

// Empties nothing: a retry empties the fields through ShowError.
void UnlockPinDlg::OnInitDialog(wxInitDialogEvent &)
{
  m_txtUserPin->SetFocus();
  MakeLeftButtonDefault();
}
