// Building blocks of the token dialogs' layouts. Every control takes its id's name as its
// window name.
#pragma once

#include <wx/gdicmn.h>
#include <wx/string.h>
#include <wx/windowid.h>

class wxFlexGridSizer;
class wxPanel;
class wxSizer;
class wxStaticBitmap;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

struct ControlId {
  wxWindowID id;
  const char *name;
};

// Width of the dialogs' PIN fields.
constexpr int kPinFieldWidth = 174;
// Captions name the program untranslated.
constexpr const char kProgramName[] = "TAVLEN";

// The most characters the field takes; a negative length counts as 0.
void LimitField(wxTextCtrl *field, int length);

wxStaticText *RightAlignedLabel(wxWindow *parent, ControlId control, const wxString &text);
wxTextCtrl *PasswordField(wxWindow *parent, ControlId control, int width, long extraStyle = 0);
// The grey band at the top of a dialog.
wxPanel *HeaderPanel(wxWindow *parent, ControlId control);
// A centred text on such a band, in a sizer of the band's own.
wxStaticText *AddHeaderLabel(wxPanel *panel, ControlId control, const wxString &text);

struct PinRow {
  wxStaticText *label = nullptr;
  wxTextCtrl *field = nullptr;
  wxStaticBitmap *image = nullptr;
};

// Label, masked field and an image that nothing fills, appended to a three-column grid.
PinRow AddPinRow(wxFlexGridSizer *grid, wxWindow *parent, ControlId label, const wxString &text,
                 ControlId field, ControlId image, const wxSize &imageSize = wxDefaultSize);
// A grid for such rows whose middle column takes the free width.
wxFlexGridSizer *PinRowGrid();
