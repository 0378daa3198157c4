/*
 * Builds a modal form with the current label shown read-only and a field for the new one. The
 * constructor lays out the controls and connects the events, the init event fills in the current
 * label, and OK runs the typed text through ValidateLabel. A refused text leaves the dialog open
 * with a status message and the focus back in the field. An accepted one is stored before the
 * dialog ends, for GetNewLabel to return.
 */
#include "app/dialogs/rename_token_dlg.h"

#include "app/dialogs/dialog_layout.h"
#include "token/text_utils.h"

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

const wxWindowID RenameTokenDlg::ID_LBL_CURRENT_LABEL = wxNewId();
const wxWindowID RenameTokenDlg::ID_TXT_CURRENT_LABEL = wxNewId();
const wxWindowID RenameTokenDlg::ID_LBL_NEW_LABEL = wxNewId();
const wxWindowID RenameTokenDlg::ID_TXT_NEW_LABEL = wxNewId();
const wxWindowID RenameTokenDlg::ID_LBL_STATUS = wxNewId();
const wxWindowID RenameTokenDlg::ID_BTN_LEFT = wxNewId();
const wxWindowID RenameTokenDlg::ID_BTN_RIGHT = wxNewId();

namespace {

constexpr int kMinWidth = 476;
constexpr int kFieldWidth = 334;
constexpr int kBorder = 5;

wxTextCtrl *LabelField(wxWindow *parent, ControlId control, long style)
{
  auto *field = new wxTextCtrl(parent, control.id, wxEmptyString, wxDefaultPosition,
                               wxSize(kFieldWidth, -1), style, wxDefaultValidator, control.name);
  // The limit counts characters and holds for what the user types; text set by the program is not
  // cut.
  field->SetMaxLength(RenameTokenDlg::kLabelLength);
  return field;
}

}  // namespace

RenameTokenDlg::RenameTokenDlg(wxWindow *parent, wxWindowID id, const wxString &name,
                               wxString currentLabel)
    : TokenDialog(parent), m_strCurrentLabel(currentLabel)
{
  // This must come first: it sets the sizer used on the next lines and creates the buttons whose
  // ids the connections need.
  CreateControls();
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  Centre();

  Connect(ID_BTN_LEFT, wxEVT_BUTTON, wxCommandEventHandler(RenameTokenDlg::OnOkClick));
  ConnectCancelAndClose();
  Connect(wxID_ANY, wxEVT_INIT_DIALOG, wxInitDialogEventHandler(RenameTokenDlg::OnInitDialog));
  TakeCallerIdentity(id, name);

  SetTitle(wxString::Format("%s - %s", kProgramName, _("Rename Token")));
  // Removes the text that the status label was created with; SetStatus then fits the dialog again.
  SetStatus(wxEmptyString);
}

RenameTokenDlg::~RenameTokenDlg() = default;

void RenameTokenDlg::CreateControls()
{
  auto *grid = new wxFlexGridSizer(0, 1, 0, 0);
  grid->Add(kMinWidth, kBorder);

  auto *frame = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  wxWindow *box = frame->GetStaticBox();
  auto *rows = new wxFlexGridSizer(0, 2, 0, 0);
  rows->AddGrowableCol(1);
  rows->Add(RightAlignedLabel(box, {ID_LBL_CURRENT_LABEL, "ID_LBL_CURRENT_LABEL"},
                              _("Current Token Label:")),
            0, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, kBorder);
  m_txtCurrentLabel = LabelField(box, {ID_TXT_CURRENT_LABEL, "ID_TXT_CURRENT_LABEL"}, wxTE_READONLY);
  // A read-only field is drawn grey on some platforms; the explicit white makes it look like the
  // field below.
  m_txtCurrentLabel->SetBackgroundColour(wxColour(255, 255, 255));
  rows->Add(m_txtCurrentLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  rows->Add(RightAlignedLabel(box, {ID_LBL_NEW_LABEL, "ID_LBL_NEW_LABEL"}, _("New Token Label:")), 0,
            wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, kBorder);
  m_txtNewLabel = LabelField(box, {ID_TXT_NEW_LABEL, "ID_TXT_NEW_LABEL"}, 0);
  rows->Add(m_txtNewLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  frame->Add(rows, 1, wxEXPAND);
  grid->Add(frame, 1, wxALL | wxEXPAND, kBorder);

  grid->Add(CreateStatusRow(ID_LBL_STATUS, "ID_LBL_STATUS", ID_BTN_LEFT, "ID_BTN_LEFT",
                            ID_BTN_RIGHT, "ID_BTN_RIGHT", _("Rename Token")),
            0, wxEXPAND);
  SetSizer(grid);
}

void RenameTokenDlg::OnOkClick(wxCommandEvent &) { Accept(); }

void RenameTokenDlg::Accept()
{
  const wxString typed = m_txtNewLabel->GetValue();
  // The current label goes in too, so that an unchanged name is refused.
  switch (ValidateLabel(typed, m_strCurrentLabel)) {
    case LABEL_CHECK_ACCEPTED:
      // Stored before Finish, because the caller may read GetNewLabel as soon as the modal loop
      // returns.
      m_strNewLabel = typed;
      Finish(wxID_OK);
      return;
    case LABEL_CHECK_EMPTY:
      SetStatus(_("Please enter a valid token label."));
      FocusOnly(m_txtNewLabel);
      return;
    case LABEL_CHECK_ONE_BLANK_AT_ENDS:
      SetStatus(_("Token label should not contain a white-space."));
      // The caret goes to the end and nothing is selected, so the next key does not replace the
      // whole label. An invalid or unchanged label is selected instead, ready to be typed over.
      CaretToEndAndFocus(m_txtNewLabel);
      return;
    case LABEL_CHECK_BLANKS_AT_ENDS:
      SetStatus(_("Token label should not contain white-spaces."));
      CaretToEndAndFocus(m_txtNewLabel);
      return;
    case LABEL_CHECK_INVALID_CHARACTER:
      SetStatus(_("Please enter a valid token label."));
      SelectAllAndFocus(m_txtNewLabel);
      return;
    case LABEL_CHECK_SAME_AS_CURRENT:
      SetStatus(_("Please enter a new token label."));
      SelectAllAndFocus(m_txtNewLabel);
      return;
  }
  // Reached only for a result that no case names; the status line then keeps its earlier text.
  FocusOnly(m_txtNewLabel);
}

// The new label keeps what was typed before.
void RenameTokenDlg::OnInitDialog(wxInitDialogEvent &)
{
  // ChangeValue sets the text without sending a text-changed event, unlike SetValue.
  m_txtCurrentLabel->ChangeValue(m_strCurrentLabel);
  m_txtNewLabel->SetFocus();
  MakeLeftButtonDefault();
}
