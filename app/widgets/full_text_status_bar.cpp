#include "app/widgets/full_text_status_bar.h"

FullTextStatusBar::FullTextStatusBar(wxWindow *parent, wxWindowID id, const wxString &name)
    : wxStatusBar(parent, id, wxSTB_DEFAULT_STYLE, name) {}

void FullTextStatusBar::DoUpdateStatusText(int number) {
  wxStatusBar::DoUpdateStatusText(number);
  if (number != kTextField) return;
  const wxString text = GetStatusText(number);
  if (text.empty()) {
    UnsetToolTip();
  } else {
    SetToolTip(text);
  }
}
