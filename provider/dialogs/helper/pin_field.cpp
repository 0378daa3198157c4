/*
 * Keeps a text control and a masked edit model in step, with the model holding the PIN and the
 * control showing stars. Key, character and paste handlers change the model first and then redraw
 * the control from it, without passing the event on to the native edit. Text that the control
 * changes by itself comes back through the text event and is handed to the model before the stars
 * are drawn again. Mouse actions do reach the control, and the selection they leave is collapsed
 * afterwards.
 */
#include "pin_field.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace velstor_helper {
namespace {

std::u16string ToUtf16(const wxString &text)
{
  std::u16string wide;
  for (wxUniChar c : text) {
    const wxUint32 code = c.GetValue();
    if (code > 0xFFFF) {
      // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
      // upper part 0x3D gives 0xD83D and lower ten bits 0x200 give 0xDE00.
      wide += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      wide += static_cast<char16_t>(code);
    }
  }
  return wide;
}

}  // namespace

PinField::PinField(wxWindow *parent, wxWindowID id, std::size_t limit)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize, wxTE_PROCESS_ENTER),
      model_(limit)
{
  Bind(wxEVT_KEY_DOWN, &PinField::OnKeyDown, this);
  Bind(wxEVT_CHAR, &PinField::OnChar, this);
  Bind(wxEVT_TEXT_PASTE, &PinField::OnPaste, this);
  // An empty handler that does not skip the event swallows it, so the native copy and cut never
  // run.
  Bind(wxEVT_TEXT_COPY, [](wxClipboardTextEvent &) {});
  Bind(wxEVT_TEXT_CUT, [](wxClipboardTextEvent &) {});
  Bind(wxEVT_TEXT, &PinField::OnText, this);
  Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent &) {
    if (enter_) enter_();
  });
  Bind(wxEVT_CONTEXT_MENU, [](wxContextMenuEvent &) {});   // no menu to select or paste with
  for (const wxEventTypeTag<wxMouseEvent> &type : {wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MOTION, wxEVT_MIDDLE_UP,
                                 wxEVT_MIDDLE_DCLICK, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK})
    Bind(type, &PinField::OnMouse, this);
}

void PinField::ShowModel()
{
  // The flag keeps OnText from taking the stars written here for input. One star stands for one
  // model character, so the model's caret is also the control's position.
  showing_ = true;
  ChangeValue(wxString(std::wstring(model_.Count(), L'*')));
  SetInsertionPoint(static_cast<long>(model_.Caret()));
  showing_ = false;
}

void PinField::PasteText(const std::u16string &text)
{
  model_.Type(text);
  ShowModel();
}

void PinField::ClearPin()
{
  model_.ClearText();
  ShowModel();
}

void PinField::OnKeyDown(wxKeyEvent &event)
{
  const bool shift = event.ShiftDown();
  const bool control = event.ControlDown();
  const int key = event.GetKeyCode();
  switch (key) {
    case WXK_BACK: model_.Backspace(); break;
    case WXK_DELETE:
    case WXK_NUMPAD_DELETE: model_.Delete(); break;
    case WXK_LEFT:
    case WXK_NUMPAD_LEFT: shift ? model_.ShiftLeft() : model_.Left(); break;
    case WXK_RIGHT:
    case WXK_NUMPAD_RIGHT: shift ? model_.ShiftRight() : model_.Right(); break;
    case WXK_HOME:
    case WXK_NUMPAD_HOME: shift ? model_.ShiftHome() : model_.Home(); break;
    case WXK_END:
    case WXK_NUMPAD_END: shift ? model_.ShiftEnd() : model_.End(); break;
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      // Enter is consumed here and never reaches the dialog's default button, hence the callback.
      if (enter_) enter_();
      return;
    case WXK_ESCAPE:
      if (escape_) escape_();
      return;
    case WXK_TAB:
      event.Skip();   // moves the focus
      return;
    case WXK_INSERT:
      if (shift) {
        // OnPaste ignores its argument and reads the clipboard itself, so this event merely
        // satisfies the signature.
        wxClipboardTextEvent paste(wxEVT_TEXT_PASTE, GetId());
        OnPaste(paste);
      }
      return;
    default:
      if (control) {
        if (key == 'V') {
          wxClipboardTextEvent paste(wxEVT_TEXT_PASTE, GetId());
          OnPaste(paste);
        }
        return;   // no select-all, copy, cut or undo
      }
      // Without Skip no char event would follow, and OnChar would never see the typed character.
      event.Skip();   // a character follows as a char event
      return;
  }
  ShowModel();
}

void PinField::OnChar(wxKeyEvent &event)
{
  const wxChar code = event.GetUnicodeKey();
  if (code == WXK_NONE || code < 0x20 || code == 0x7F || event.ControlDown()) return;
  model_.Type(ToUtf16(wxString(code)));
  ShowModel();
}

void PinField::OnPaste(wxClipboardTextEvent &)
{
  wxClipboardLocker locker;
  if (!locker) return;
  wxTextDataObject data;
  if (wxTheClipboard->IsSupported(wxDF_UNICODETEXT) && wxTheClipboard->GetData(data)) {
    std::u16string text = ToUtf16(data.GetText());
    PasteText(text);
    // Wipes the local copy once the model has the text; the clipboard keeps its content.
    platform::SecureZero(text.data(), text.size() * sizeof(char16_t));
    data.SetText(wxEmptyString);
  }
}

void PinField::OnText(wxCommandEvent &)
{
  if (showing_) return;
  // The control changed its own text: take what it got and show stars again.
  std::u16string text = ToUtf16(GetValue());
  model_.ApplyControlChange(text, static_cast<std::size_t>(GetInsertionPoint()));
  platform::SecureZero(text.data(), text.size() * sizeof(char16_t));
  ShowModel();
}

void PinField::OnMouse(wxMouseEvent &event)
{
  event.Skip();
  // The control updates its selection while handling the skipped event, so the check has to wait
  // until that is done.
  CallAfter(&PinField::CollapseSelection);
}

void PinField::CollapseSelection()
{
  long from = 0;
  long to = 0;
  GetSelection(&from, &to);
  // If the control no longer matches the model, its positions mean nothing, so it is redrawn
  // instead.
  if (!model_.CheckControl(ToUtf16(GetValue()), static_cast<std::size_t>(from))) {
    ShowModel();
    return;
  }
  // The caret goes to the start of the selection: dragging over positions 2 to 5 leaves it at 2.
  model_.SetCaret(static_cast<std::size_t>(from));
  if (from != to) SetSelection(from, from);
}

}  // namespace velstor_helper
