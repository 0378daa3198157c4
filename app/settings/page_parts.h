// Pieces that the settings pages share: the grey band with a centred text at their top,
// the red error line at their bottom, and a read-only number field with its spin button.
#pragma once

#include <wx/colour.h>
#include <wx/string.h>

class wxPanel;
class wxSizer;
class wxSpinButton;
class wxStaticText;
class wxTextCtrl;
class wxWindow;

namespace settings_pages {

const wxColour kBandColour(192, 192, 192);
// The pages are at least this wide.
constexpr int kPageMinWidth = 400;

// The band panel (named "ID_PANEL1", as on every page) holds the text, centred; `text` receives the label when not null.
wxPanel *CreateBand(wxWindow *parent, long bandId, long textId, const char *textName,
                    const wxString &label, wxStaticText **text = nullptr);
wxStaticText *CreateErrorLine(wxWindow *parent, long id, const char *name, const wxString &label);

// A read-only field that shows a number and takes no clicks, and the spin button beside it,
// which wraps around at both ends; both are added to `row`.
struct NumberSpin {
  wxTextCtrl *field = nullptr;
  wxSpinButton *spin = nullptr;
};
struct NumberSpinIds {
  long fieldId;
  const char *fieldName;
  long spinId;
  const char *spinName;
};
NumberSpin CreateNumberSpin(wxWindow *parent, wxSizer &row, const NumberSpinIds &ids,
                            int fieldWidth, int maxChars, int minValue, int maxValue, int value);
// Shows the spin's value in its field.
void ShowSpinValue(const NumberSpin &numberSpin);
// The value nearest to `value` inside the spin's range, so a stored value out of range
// never reaches the toolkit's control as it is.
int ClampToSpin(const wxSpinButton &spin, int value);

}  // namespace settings_pages
