#include "app/dialogs/token_dialog.h"

#include <wx/button.h>
#include <wx/event.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

const wxColour kStatusColour(255, 0, 0);

}  // namespace

TokenDialog::TokenDialog(wxWindow *parent)
    : wxDialog(parent, wxID_ANY, _("GORMIK"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, "wxID_ANY")
{
}

TokenDialog::~TokenDialog()
{
  if (IsModal()) EndModal(wxID_IGNORE);
  for (wxTextCtrl *field : m_secretFields) EmptySecretField(field);
}

// Removed, not set: setting a value first reads the old one into a string that is freed
// unwiped. The toolkit wipes removed text itself; no handler sees it, as the dialog may be
// half destroyed.
void TokenDialog::EmptySecretField(wxTextCtrl *field)
{
  const wxEventBlocker quiet(field);
  field->Remove(0, -1);
}

// A workflow's text may be longer than the last one or hold a line break: the dialog grows
// so that all of it shows.
void TokenDialog::SetStatus(wxString text)
{
  m_lblStatus->SetLabel(text);
  // Without a sizer only the label changes. With one, the size hints are computed anew from the
  // new text before the layout.
  if (wxSizer *sizer = GetSizer()) {
    sizer->SetSizeHints(this);
    Layout();
  }
}

wxSizer *TokenDialog::CreateStatusRow(wxWindowID statusId, const char *statusName,
                                      wxWindowID leftId, const char *leftName,
                                      wxWindowID rightId, const char *rightName,
                                      const wxString &initialStatus)
{
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  m_lblStatus = new wxStaticText(this, statusId, initialStatus, wxDefaultPosition, wxDefaultSize,
                                 0, statusName);
  m_lblStatus->SetForegroundColour(kStatusColour);
  row->Add(m_lblStatus, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_btnLeft = new wxButton(this, leftId, _("OK"), wxDefaultPosition, wxDefaultSize, 0,
                           wxDefaultValidator, leftName);
  row->Add(m_btnLeft, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  m_btnRight = new wxButton(this, rightId, _("Cancel"), wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, rightName);
  row->Add(m_btnRight, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
  return row;
}

void TokenDialog::ConnectCancelAndClose()
{
  Connect(m_btnRight->GetId(), wxEVT_BUTTON, wxCommandEventHandler(TokenDialog::OnCancelClick));
  Connect(wxID_ANY, wxEVT_CLOSE_WINDOW, wxCloseEventHandler(TokenDialog::OnCloseWindow));
}

void TokenDialog::TakeCallerIdentity(wxWindowID id, const wxString &name)
{
  SetId(id);
  SetName(name);
}

void TokenDialog::ForgetOnDestroy(wxTextCtrl *field) { m_secretFields.push_back(field); }

// Pressing Enter then acts like a click on the left button.
void TokenDialog::MakeLeftButtonDefault()
{
  m_btnLeft->SetDefault();
  SetDefaultItem(m_btnLeft);
}

void TokenDialog::SelectAllAndFocus(wxTextCtrl *field)
{
  field->SetFocus();
  field->SelectAll();
}

void TokenDialog::CaretToEndAndFocus(wxTextCtrl *field)
{
  field->SetFocus();
  field->SetInsertionPointEnd();
}

void TokenDialog::Finish(int result)
{
  // EndModal is valid only while a modal loop runs, hence the test. Otherwise the window stays as
  // it is and just the code is kept.
  if (IsModal())
    EndModal(result);
  else
    SetReturnCode(result);
}

void TokenDialog::OnCancelClick(wxCommandEvent &) { Finish(wxID_NO); }

// Not passed on: the toolkit's default handling is not wanted for a dialog on the stack.
void TokenDialog::OnCloseWindow(wxCloseEvent &) { Finish(wxID_NO); }
