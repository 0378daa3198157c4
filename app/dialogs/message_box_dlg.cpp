/*
 * Shows one message and turns the way it ends into a modal result, keeping the parent disabled
 * meanwhile. The constructor disables the parent, builds both buttons, hides the right one when
 * only OK is wanted, and sizes the box to the text. The left button, the close event and the
 * destructor all end in EndWith, which enables the parent again.
 */
#include "app/dialogs/message_box_dlg.h"

#include <stdexcept>

#include <wx/button.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

const wxWindowID MessageBoxDlg::ID_LBL_CAPTION = wxNewId();
const wxWindowID MessageBoxDlg::ID_BTN_LEFT = wxNewId();
const wxWindowID MessageBoxDlg::ID_BTN_RIGHT = wxNewId();

namespace {

const char kCaption[] = "TAVLEN";
constexpr int kMinWidth = 400;
constexpr int kWrapWidth = 510;
constexpr int kButtonGap = 7;
constexpr int kBorder = 5;

}  // namespace

// Runs in the initialiser list, so a null parent throws before any window is created. From then on
// m_pParent is never null, which EnableParent relies on.
wxWindow *MessageBoxDlg::DisableParent(wxWindow *parent)
{
  if (!parent) throw std::invalid_argument("MessageBoxDlg needs a parent window");
  parent->Disable();
  return parent;
}

// The parent is disabled before the box's own window exists.
MessageBoxDlg::MessageBoxDlg(wxWindow *parent, wxString, wxString message, bool yesNo)
    : m_pParent(DisableParent(parent))
{
  Create(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
         wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX);
  Move(wxDefaultPosition);
  CreateControls();

  Connect(ID_BTN_LEFT, wxEVT_BUTTON, wxCommandEventHandler(MessageBoxDlg::OnYes));
  Connect(ID_BTN_RIGHT, wxEVT_BUTTON, wxCommandEventHandler(MessageBoxDlg::OnNo));
  Connect(wxID_ANY, wxEVT_CLOSE_WINDOW, wxCloseEventHandler(MessageBoxDlg::OnClose));
  Connect(wxID_ANY, wxEVT_INIT_DIALOG, wxInitDialogEventHandler(MessageBoxDlg::OnInit));

  // The handlers for close and init are connected with wxID_ANY, so changing the dialog's id here
  // does not detach them.
  SetId(kWindowId);
  SetName(kWindowName);
  SetTitle(kCaption);
  // A hidden button takes no room in its sizer. The close box still works in this form and gives
  // wxID_NO, not wxID_OK.
  if (!yesNo) {
    m_btnLeft->SetLabel(_("OK"));
    m_btnRight->Hide();
  }
  FitToMessage(message);
}

MessageBoxDlg::~MessageBoxDlg() { EndWith(wxID_IGNORE); }

void MessageBoxDlg::CreateControls()
{
  auto *grid = new wxFlexGridSizer(0, 1, 0, 0);
  grid->Add(kMinWidth, kBorder);

  auto *frame = new wxStaticBoxSizer(wxVERTICAL, this, wxEmptyString);
  m_lblCaption = new wxStaticText(frame->GetStaticBox(), ID_LBL_CAPTION, wxEmptyString,
                                  wxDefaultPosition, wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL,
                                  "ID_LBL_CAPTION");
  frame->Add(m_lblCaption, 1, wxALL | wxEXPAND, kBorder);
  grid->Add(frame, 1, wxALL | wxEXPAND, kBorder);

  auto *buttons = new wxBoxSizer(wxHORIZONTAL);
  m_btnLeft = new wxButton(this, ID_BTN_LEFT, _("Yes"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, "ID_BTN_LEFT");
  buttons->Add(m_btnLeft);
  buttons->AddSpacer(kButtonGap);
  m_btnRight = new wxButton(this, ID_BTN_RIGHT, _("No"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "ID_BTN_RIGHT");
  buttons->Add(m_btnRight);
  grid->Add(buttons, 0, wxALL | wxALIGN_RIGHT, kBorder);

  SetSizer(grid);
  grid->Fit(this);
  grid->SetSizeHints(this);
  CentreOnParent();
}

// The box takes the size of the wrapped message.
void MessageBoxDlg::FitToMessage(const wxString &message)
{
  m_lblCaption->SetLabel(message);
  m_lblCaption->Wrap(kWrapWidth);
  GetSizer()->Fit(this);
  GetSizer()->SetSizeHints(this);
  CentreOnParent();
}

void MessageBoxDlg::OnYes(wxCommandEvent &) { EndWith(wxID_OK); }

// Goes through the close event, so No and the close box share OnClose and its wxID_NO.
void MessageBoxDlg::OnNo(wxCommandEvent &) { Close(false); }

// Never vetoed and never destroying: the caller destroys the box.
void MessageBoxDlg::OnClose(wxCloseEvent &) { EndWith(wxID_NO); }

void MessageBoxDlg::OnInit(wxInitDialogEvent &)
{
  m_btnLeft->SetDefault();
  SetDefaultItem(m_btnLeft);
}

void MessageBoxDlg::EndWith(int result)
{
  if (IsModal()) {
    Disable();
    // A disabled window cannot take the focus, so the parent is enabled before EndModal hides the
    // box.
    EnableParent();
    EndModal(result);
  }
  // Also reached when no modal loop runs, so destroying a box that was never shown still releases
  // the parent.
  EnableParent();
}

// A parent that is being destroyed takes the box with it and needs no enabling.
void MessageBoxDlg::EnableParent()
{
  if (!m_pParent->IsBeingDeleted()) m_pParent->Enable();
}
