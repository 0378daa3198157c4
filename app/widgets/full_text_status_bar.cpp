#include "app/widgets/full_text_status_bar.h"

FullTextStatusBar::FullTextStatusBar(wxWindow *parent, wxWindowID id, const wxString &name)
    // The toolkit's own tips (wxSTB_SHOW_TIPS) would exclude ours; ours always hold the text.
    : wxStatusBar(parent, id, wxSTB_SIZEGRIP | wxSTB_ELLIPSIZE_END | wxFULL_REPAINT_ON_RESIZE, name) {}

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
