/*
 * Paints a small card-and-key picture with drawing calls into a memory bitmap, so no image file is
 * needed. Later shapes cover earlier ones, so the order of the calls matters.
 */
#include "pin_picture.h"

#include <wx/dcmemory.h>

namespace velstor_helper {

wxBitmap DrawPinPicture()
{
  wxBitmap bitmap(81, 82, 24);
  wxMemoryDC dc(bitmap);
  dc.SetBackground(*wxWHITE_BRUSH);
  dc.Clear();
  // The card.
  dc.SetPen(wxPen(wxColour(30, 60, 120), 2));
  dc.SetBrush(wxBrush(wxColour(70, 120, 200)));
  dc.DrawRoundedRectangle(4, 14, 66, 44, 6);
  // Its chip.
  dc.SetPen(wxPen(wxColour(120, 90, 20)));
  dc.SetBrush(wxBrush(wxColour(230, 190, 70)));
  dc.DrawRoundedRectangle(12, 26, 16, 13, 2);
  dc.DrawLine(12, 32, 28, 32);
  dc.DrawLine(20, 26, 20, 39);
  // A stripe of text on the card.
  dc.SetPen(wxPen(wxColour(220, 230, 245), 2));
  dc.DrawLine(34, 30, 62, 30);
  dc.DrawLine(34, 37, 56, 37);
  // The key across the card's corner.
  const wxColour gold(200, 150, 30);
  dc.SetPen(wxPen(wxColour(110, 80, 10), 2));
  dc.SetBrush(wxBrush(gold));
  dc.DrawCircle(50, 62, 10);
  // The white disc over the gold one turns it into a ring; the gold brush must then be set again
  // for the shaft and teeth.
  dc.SetBrush(*wxWHITE_BRUSH);
  dc.DrawCircle(50, 62, 4);
  dc.SetBrush(wxBrush(gold));
  dc.DrawRectangle(59, 59, 19, 6);
  dc.DrawRectangle(70, 65, 4, 7);
  dc.DrawRectangle(64, 65, 3, 5);
  // The bitmap must be released from the drawing context before others can use it.
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

}  // namespace velstor_helper
