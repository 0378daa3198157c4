/*
 * Plays the user for the dialog tests by sending made-up wxWidgets events and doing by hand what
 * the native control would do next. A key first goes to the focused field as a key-down event;
 * only if no handler keeps it does the text go in or the caret move. The other functions operate
 * the controls for length, type and mode, or read the fields back as text.
 */
#include "secret_key_dialog_driver.h"

#include "tests/app_dialogs/dialog_test_support.h"

#include <stdexcept>

#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace secretkeytest {

namespace {

// The hex fields take three characters.
constexpr std::size_t kHexFieldLimit = 3;

// Looks the field up anew for every key, as the row may have moved the focus after the last one.
// Throws when the focus is on no text field, so a lost focus doesn't go unnoticed.
wxTextCtrl &FocusedField(wxDialog &dialog)
{
  const wxString name = dialogtest::FocusedName(dialog);
  auto *field = dynamic_cast<wxTextCtrl *>(
      wxWindow::FindWindowByName(name, &dialog));
  if (!field) throw std::runtime_error("no text field has the focus: " + name.utf8_string());
  return *field;
}

void MoveCaret(wxTextCtrl &field, int keyCode)
{
  const long caret = field.GetInsertionPoint();
  switch (keyCode) {
    case WXK_HOME:
    case WXK_NUMPAD_HOME:
      field.SetInsertionPoint(0);
      break;
    case WXK_END:
    case WXK_NUMPAD_END:
      field.SetInsertionPointEnd();
      break;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT:
      // Stays within the text, here at 0 and for Right at the last position; the caret doesn't
      // cross into a neighbouring field.
      field.SetInsertionPoint(caret > 0 ? caret - 1 : 0);
      break;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT:
      field.SetInsertionPoint(std::min(caret + 1, field.GetLastPosition()));
      break;
    default:
      break;
  }
}

// What GTK does with typed or pasted text: the selection goes, the text goes in at the
// caret as far as the field's limit lets it, the caret moves behind it, and only then is
// the change reported.
void InsertAsGtkDoes(wxTextCtrl &field, const wxString &text)
{
  long from = 0;
  long to = 0;
  // Without a selection both values are the caret position, and the erase below removes nothing.
  field.GetSelection(&from, &to);
  wxString value = field.GetValue();
  value.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
  // Tested before subtracting, as the lengths are unsigned. "00" leaves room for one more
  // character, so a 5 at its end gives "005"; with "00" selected, the erase has already made room
  // for three.
  const std::size_t room = kHexFieldLimit > value.length() ? kHexFieldLimit - value.length() : 0;
  const wxString inserted = text.Left(room);
  value.insert(static_cast<std::size_t>(from), inserted);
  // ChangeValue sends no event. The handler must not run before the caret is in place, so the
  // event is sent by hand below.
  field.ChangeValue(value);
  field.SetInsertionPoint(from + static_cast<long>(inserted.length()));
  // A full field with no selection did not change, so nothing is reported.
  if (inserted.empty() && from == to) return;
  wxCommandEvent event(wxEVT_TEXT, field.GetId());
  event.SetEventObject(&field);
  event.SetString(value);
  field.ProcessWindowEvent(event);
}

}  // namespace

// Returns true if the key got through to the field and false if a handler kept it. A key with no
// text that isn't a caret key, such as Tab, gets through without effect.
bool Press(wxDialog &dialog, int keyCode, wxUniChar typed, bool shift)
{
  wxTextCtrl &field = FocusedField(dialog);
  wxKeyEvent event(wxEVT_KEY_DOWN);
  event.SetEventObject(&field);
  event.m_keyCode = keyCode;
  event.m_shiftDown = shift;
  // True means that a handler took the event without skipping it; the native control would then
  // never see the key.
  if (field.ProcessWindowEvent(event)) return false;
  if (typed != 0)
    InsertAsGtkDoes(field, wxString(typed));
  else
    MoveCaret(field, keyCode);
  return true;
}

void TypeKeys(wxDialog &dialog, const wxString &text)
{
  for (wxUniChar c : text) {
    const wxUniChar::value_type v = c.GetValue();
    // Key codes of letters are upper case, while the typed character keeps its case: 'a' is sent
    // as code 'A' with the text "a".
    const int code = (v >= 'a' && v <= 'z') ? static_cast<int>(v - 'a' + 'A') : static_cast<int>(v);
    Press(dialog, code, c);
  }
}

// Sends no key event, so the key filter is passed by and the row has to deal with the text itself.
void PasteByMouse(wxDialog &dialog, const wxString &text)
{
  InsertAsGtkDoes(FocusedField(dialog), text);
}

// Positions start at 1 and have two digits in the name: row "ID" at 2 is ID_TXT_KEY_ID_02.
wxTextCtrl &HexField(const wxDialog &dialog, const char *row, int position)
{
  const wxString name = wxString::Format("ID_TXT_KEY_%s_%02d", row, position);
  return dialogtest::Field(dialog, name.utf8_str());
}

// The blanks are added for empty fields too, so the number of trailing blanks tells how many there
// are.
wxString RowText(const wxDialog &dialog, const char *row, int count)
{
  wxString text;
  for (int position = 1; position <= count; ++position) {
    if (position > 1) text << ' ';
    text << HexField(dialog, row, position).GetValue();
  }
  return text;
}

wxString RowEnabled(const wxDialog &dialog, const char *row, int count)
{
  wxString text;
  for (int position = 1; position <= count; ++position)
    text << (HexField(dialog, row, position).IsEnabled() ? '+' : '-');
  return text;
}

wxString InfoOf(const wxDialog &dialog) { return dialogtest::Child(dialog, "ID_STATICTEXT1").GetLabel(); }

// Setting the value from code doesn't notify the dialog, so the event that a click would cause is
// sent as well. The choice and the radio buttons below need the same.
void SetKeyIdLength(wxDialog &dialog, int length)
{
  auto &spin = dynamic_cast<wxSpinButton &>(dialogtest::Child(dialog, "ID_SPINBUTTON1"));
  spin.SetValue(length);
  wxSpinEvent event(wxEVT_SPIN, spin.GetId());
  event.SetEventObject(&spin);
  event.SetPosition(length);
  spin.ProcessWindowEvent(event);
}

void ChooseKeyType(wxDialog &dialog, int index)
{
  auto &choice = dynamic_cast<wxChoice &>(dialogtest::Child(dialog, "ID_CBX_KEY_TYPE"));
  choice.SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
  event.SetEventObject(&choice);
  event.SetInt(index);
  choice.ProcessWindowEvent(event);
}

void ChooseValueMode(wxDialog &dialog, bool setValue)
{
  auto &radio = dynamic_cast<wxRadioButton &>(dialogtest::Child(
      dialog, setValue ? "ID_RAD_SET_VALUE" : "ID_RAD_RANDOMLY_GENERATED"));
  radio.SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, radio.GetId());
  event.SetEventObject(&radio);
  event.SetInt(1);
  radio.ProcessWindowEvent(event);
}

// The caret is set last, so that it holds whatever the focus change did to caret or selection.
void FocusAt(wxTextCtrl &field, long caret)
{
  field.SetFocus();
  field.SetInsertionPoint(caret);
}

}  // namespace secretkeytest
