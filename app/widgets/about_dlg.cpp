/*
 * Shows the program name, version and ownership notice as labels over a background bitmap. The
 * constructor nests the sizers from CreateNameColumn and CreateNotice, then sets the name and
 * fonts and lays everything out again. OnPaint draws the bitmap, and OnClose ends a modal run with
 * wxID_OK.
 */
#include "app/widgets/about_dlg.h"

#include "app/widgets/my_transparent_static_text.h"
#include "resources/resources.h"

#include <wx/dcclient.h>
#include <wx/intl.h>
#include <wx/sizer.h>

const wxWindowID AboutDlg::ID_LBL_APP_NAME = wxNewId();
const wxWindowID AboutDlg::ID_LBL_APP_VER = wxNewId();

// The table is empty because the constructor connects the close and paint handlers at run time.
wxBEGIN_EVENT_TABLE(AboutDlg, wxDialog)
wxEND_EVENT_TABLE()

namespace {

const char kAppFullName[] = "TAVLEN";
const char kAppVersion[] = "v4.2.0.0";

constexpr int kClientWidth = 547;
constexpr int kClientHeight = 319;
constexpr int kMargin = 5;
constexpr int kNoticeBorder = 2;

// The parent window owns the label, so callers only place it in a sizer. The font is a changed
// copy of the label's own and takes effect only through SetFont.
myTransparentStaticText *NoticeLabel(wxWindow *parent, const wxString &text)
{
  auto *label = new myTransparentStaticText(parent, wxID_ANY, text);
  wxFont font = label->GetFont();
  font.SetStyle(wxFONTSTYLE_NORMAL);
  font.SetWeight(wxFONTWEIGHT_BOLD);
  font.SetUnderlined(false);
  label->SetFont(font);
  label->SetForegroundColour(wxColour(255, 255, 255));
  return label;
}

}  // namespace

// The id and title arguments are ignored: the dialog uses wxID_ANY and builds its own title. The
// style has no resize border, so the user cannot change the size on which the layout is based.
AboutDlg::AboutDlg(wxWindow *parent, wxWindowID, const wxString &)
    : wxDialog(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)
{
  SetClientSize(kClientWidth, kClientHeight);
  SetTitle(wxString::Format(_("About %s..."), kAppFullName));

  // A 5-pixel margin at the left and top; the content fills the rest of the client area.
  auto *content = new wxFlexGridSizer(2, 1, 0, 0);
  // Only the upper row grows, so it takes the spare height and pushes the notice to the bottom
  // edge.
  content->AddGrowableRow(0);
  content->AddGrowableCol(0);
  // The margin is taken off once per direction, as it exists only at the left and top: 547 - 5 =
  // 542 wide and 319 - 5 = 314 high.
  content->SetMinSize(kClientWidth - kMargin, kClientHeight - kMargin);

  auto *upper = new wxBoxSizer(wxHORIZONTAL);
  upper->Add(CreateNameColumn(), 1, wxEXPAND);
  // Keeps the right side free of text. The name column gets the remaining 542 - 123 = 419 pixels
  // and centres its labels in those, not in the whole dialog.
  upper->Add(123, 0);
  content->Add(upper, 1, wxEXPAND);

  auto *lower = new wxBoxSizer(wxHORIZONTAL);
  // The spacers also set a minimum height for the row: 43 pixels from this one, even if the notice
  // needs less.
  lower->Add(5, 43);
  lower->Add(CreateNotice(), 1, wxEXPAND);
  lower->Add(10, 42);
  content->Add(lower, 1, wxEXPAND);

  auto *grid = new wxBoxSizer(wxVERTICAL);
  grid->Add(content, 1, wxLEFT | wxTOP | wxEXPAND, kMargin);
  SetSizer(grid);
  Layout();
  Centre();

  Connect(wxEVT_CLOSE_WINDOW, wxCloseEventHandler(AboutDlg::OnClose));
  Connect(wxEVT_PAINT, wxPaintEventHandler(AboutDlg::OnPaint));

  m_lblAppName->SetLabel(kAppFullName);
  // Text and fonts change the size of the labels after the first Layout, so a second one is needed
  // to centre them again.
  SetLabelFonts();
  Layout();
}

AboutDlg::~AboutDlg()
{
  if (IsModal()) EndModal(wxID_OK);
}

// Stores both labels in members for SetLabelFonts, so it has to run before that. The name label
// starts empty and gets its text at the end of the constructor.
wxSizer *AboutDlg::CreateNameColumn()
{
  auto *column = new wxBoxSizer(wxVERTICAL);
  column->Add(0, 15);
  m_lblAppName = new myTransparentStaticText(this, ID_LBL_APP_NAME, wxEmptyString, wxDefaultPosition,
                                             wxDefaultSize, 0, "ID_LBL_APP_NAME");
  column->Add(m_lblAppName, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kMargin);
  m_lblAppVer = new myTransparentStaticText(this, ID_LBL_APP_VER, kAppVersion, wxDefaultPosition,
                                            wxDefaultSize, 0, "ID_LBL_APP_VER");
  column->Add(m_lblAppVer, 0, wxALIGN_CENTER_HORIZONTAL);
  return column;
}

wxSizer *AboutDlg::CreateNotice()
{
  // Two growing columns share the width, with the left one aligned to the left and the right one
  // to the right; both blocks sit on the bottom edge.
  auto *notice = new wxFlexGridSizer(1, 2, 0, 0);
  notice->AddGrowableCol(0);
  notice->AddGrowableCol(1);
  notice->AddGrowableRow(0);

  auto *owner = new wxBoxSizer(wxHORIZONTAL);
  owner->Add(NoticeLabel(this, "Copyright"), 0, wxALL, kNoticeBorder);
  owner->Add(NoticeLabel(this, wxString::FromUTF8("\xC2\xA9")), 0, wxALL, kNoticeBorder);
  owner->Add(NoticeLabel(this, "Tarvonic Ltd."), 0, wxALL, kNoticeBorder);
  auto *left = new wxBoxSizer(wxVERTICAL);
  left->Add(owner, 0, wxALIGN_LEFT);
  left->Add(NoticeLabel(this, _("All rights reserved.")), 0, wxALL | wxALIGN_LEFT, kNoticeBorder);
  notice->Add(left, 0, wxALIGN_LEFT | wxALIGN_BOTTOM);

  auto *right = new wxBoxSizer(wxVERTICAL);
  right->Add(NoticeLabel(this, "support@tarvonic.example"), 0, wxALL | wxALIGN_RIGHT, kNoticeBorder);
  right->Add(NoticeLabel(this, "www.tarvonic.example"), 0, wxALL | wxALIGN_RIGHT, kNoticeBorder);
  notice->Add(right, 0, wxALIGN_RIGHT | wxALIGN_BOTTOM);
  return notice;
}

void AboutDlg::SetLabelFonts()
{
  m_lblAppName->SetFont(wxFont(16, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
  m_lblAppVer->SetFont(wxFont(10, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false, "Arial"));
}

// EndModal is valid only during ShowModal; for a dialog shown modeless, Skip passes the event on
// to the default wxDialog handling.
void AboutDlg::OnClose(wxCloseEvent &event)
{
  if (IsModal())
    EndModal(wxID_OK);
  else
    event.Skip();
}

void AboutDlg::OnPaint(wxPaintEvent &)
{
  // A paint handler must create a wxPaintDC, or Windows keeps sending paint messages for the same
  // area.
  wxPaintDC dc(this);
  // Loaded anew at each repaint and drawn from the top left corner without a mask.
  dc.DrawBitmap(LoadBitmapResource("IDR_ABOUT_BG"), 0, 0, false);
}
