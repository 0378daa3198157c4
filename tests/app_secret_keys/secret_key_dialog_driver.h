// Drives the secret key properties dialog as a user would: keys go through the fields' own
// key filter first, and only the keys it lets through reach the field.
#pragma once

#include <wx/string.h>

class wxDialog;
class wxTextCtrl;

namespace secretkeytest {

// One key on the focused control of the dialog: a key code with its character (0 for keys
// that type nothing) and Shift. Returns false when the filter consumed it.
bool Press(wxDialog &dialog, int keyCode, wxUniChar typed = 0, bool shift = false);
// Types each character as its key (letters lower-case, as without Shift).
void TypeKeys(wxDialog &dialog, const wxString &text);
// A middle-click paste: the text lands at the caret of the focused field, past any filter.
void PasteByMouse(wxDialog &dialog, const wxString &text);

wxTextCtrl &HexField(const wxDialog &dialog, const char *row, int position);
// The texts of fields 1 to `count` of a row ("ID" or "VALUE"), joined by blanks.
wxString RowText(const wxDialog &dialog, const char *row, int count);
// Which of fields 1 to `count` are enabled, as "+" and "-".
wxString RowEnabled(const wxDialog &dialog, const char *row, int count);
wxString InfoOf(const wxDialog &dialog);

void SetKeyIdLength(wxDialog &dialog, int length);
void ChooseKeyType(wxDialog &dialog, int index);
void ChooseValueMode(wxDialog &dialog, bool setValue);
void FocusAt(wxTextCtrl &field, long caret);

}  // namespace secretkeytest
