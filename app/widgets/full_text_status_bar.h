// The main window's status bar. A text longer than its field is cut off on screen; the
// field's tooltip holds the whole text, so the end of it ("Token has been automatically
// logged out.") can still be read.
#pragma once

#include <wx/statusbr.h>

class FullTextStatusBar : public wxStatusBar {
 public:
  FullTextStatusBar(wxWindow *parent, wxWindowID id, const wxString &name);

  // The field whose text the tooltip shows.
  static constexpr int kTextField = 1;

 protected:
  // Every change of a field's text ends here, whoever makes it.
  void DoUpdateStatusText(int number) override;
};
