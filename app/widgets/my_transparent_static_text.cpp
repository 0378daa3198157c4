/*
 * Paints the label's letters itself instead of leaving it to wxStaticText, with no fill behind
 * them.
 */
#include "app/widgets/my_transparent_static_text.h"

#include <wx/dcclient.h>

wxIMPLEMENT_DYNAMIC_CLASS(myTransparentStaticText, wxStaticText);

wxBEGIN_EVENT_TABLE(myTransparentStaticText, wxStaticText)
  EVT_PAINT(myTransparentStaticText::OnPaint)
wxEND_EVENT_TABLE()

myTransparentStaticText::myTransparentStaticText() = default;

myTransparentStaticText::myTransparentStaticText(wxWindow *parent, wxWindowID id, const wxString &label,
                                                 const wxPoint &pos, const wxSize &size, long style,
                                                 const wxString &name)
{
  Create(parent, id, label, pos, size, style, name);
}

myTransparentStaticText::~myTransparentStaticText() = default;

bool myTransparentStaticText::Create(wxWindow *parent, wxWindowID id, const wxString &label,
                                     const wxPoint &pos, const wxSize &size, long style,
                                     const wxString &name)
{
  // The flag is added to the caller's style, so the other style bits survive; the long constructor
  // passes through here too.
  return wxStaticText::Create(parent, id, label, pos, size, style | wxTRANSPARENT_WINDOW, name);
}

void myTransparentStaticText::OnPaint(wxPaintEvent &)
{
  // A paint handler must create a wxPaintDC even if it draws nothing, or on Windows the area stays
  // invalid and paint events keep coming.
  wxPaintDC dc(this);
  dc.SetFont(GetFont());
  dc.SetTextForeground(GetForegroundColour());
  // This mode keeps DrawText from filling the box behind the letters.
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  dc.DrawText(GetLabel(), 0, 0);
}
