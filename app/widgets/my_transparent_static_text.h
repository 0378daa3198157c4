// A static text without a background of its own: only the letters are painted, so the
// parent's picture shows around them.
#pragma once

#include <wx/stattext.h>

class myTransparentStaticText : public wxStaticText {
 public:
  myTransparentStaticText();
  myTransparentStaticText(wxWindow *parent, wxWindowID id, const wxString &label,
                          const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
                          long style = 0, const wxString &name = wxStaticTextNameStr);
  ~myTransparentStaticText() override;

  // Adds wxTRANSPARENT_WINDOW to the style.
  bool Create(wxWindow *parent, wxWindowID id, const wxString &label,
              const wxPoint &pos = wxDefaultPosition, const wxSize &size = wxDefaultSize,
              long style = 0, const wxString &name = wxStaticTextNameStr);

  virtual void OnPaint(wxPaintEvent &event);

 private:
  wxDECLARE_DYNAMIC_CLASS(myTransparentStaticText);
  wxDECLARE_EVENT_TABLE();
};
