/*
 * Factory functions that create the labels, masked fields, grey bands and PIN rows of the dialogs
 * with uniform spacing. Windows are handed to a parent window, which destroys them with itself; a
 * grid from PinRowGrid belongs to the caller until it is put into another sizer or set on a
 * window. AddPinRow expects a grid of that kind.
 */
#include "app/dialogs/dialog_layout.h"

#include <algorithm>

#include <wx/bitmap.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

const wxColour kHeaderColour(192, 192, 192);
// Pixels around each cell, on all four sides.
constexpr int kBorder = 5;

}  // namespace

wxStaticText *RightAlignedLabel(wxWindow *parent, ControlId control, const wxString &text)
{
  return new wxStaticText(parent, control.id, text, wxDefaultPosition, wxDefaultSize,
                          wxALIGN_RIGHT, control.name);
}

wxTextCtrl *PasswordField(wxWindow *parent, ControlId control, int width, long extraStyle)
{
  return new wxTextCtrl(parent, control.id, wxEmptyString, wxDefaultPosition, wxSize(width, -1),
                        wxTE_PASSWORD | extraStyle, wxDefaultValidator, control.name);
}

void LimitField(wxTextCtrl *field, int length)
{
  // The clamp has to come before the cast: -1 becomes 0 here, while a direct cast to unsigned
  // would make it a huge length.
  field->SetMaxLength(static_cast<unsigned long>(std::max(0, length)));
}

wxPanel *HeaderPanel(wxWindow *parent, ControlId control)
{
  auto *panel = new wxPanel(parent, control.id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
                            control.name);
  panel->SetBackgroundColour(kHeaderColour);
  return panel;
}

wxStaticText *AddHeaderLabel(wxPanel *panel, ControlId control, const wxString &text)
{
  auto *label = new wxStaticText(panel, control.id, text, wxDefaultPosition, wxDefaultSize,
                                 wxALIGN_CENTRE_HORIZONTAL, control.name);
  auto *sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(label, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, kBorder);
  // The panel owns the sizer from here on and centres the label whenever it is laid out.
  panel->SetSizer(sizer);
  return label;
}

// Appends exactly three cells in the order label, field, image. The grid fills row by row, so a
// call made while a row is half full would shift the cells that follow.
PinRow AddPinRow(wxFlexGridSizer *grid, wxWindow *parent, ControlId label, const wxString &text,
                 ControlId field, ControlId image, const wxSize &imageSize)
{
  PinRow row;
  row.label = RightAlignedLabel(parent, label, text);
  grid->Add(row.label, 1, wxALL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL, kBorder);
  row.field = PasswordField(parent, field, kPinFieldWidth);
  grid->Add(row.field, 1, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  row.image = new wxStaticBitmap(parent, image.id, wxNullBitmap, wxDefaultPosition, imageSize, 0,
                                 image.name);
  grid->Add(row.image, 1, wxALL | wxALIGN_CENTER_VERTICAL, kBorder);
  return row;
}

wxFlexGridSizer *PinRowGrid()
{
  // Zero rows means as many as the cells need. Column 1, counted from 0, is the field column.
  auto *grid = new wxFlexGridSizer(0, 3, 0, 0);
  grid->AddGrowableCol(1);
  return grid;
}
