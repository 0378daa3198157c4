#include "app/managers/hex_byte_row.h"

#include "app/managers/hex_text.h"
#include "token/text_utils.h"

#include <wx/event.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

constexpr int kFieldWidth = 26;
// One more than a byte needs, so that a third typed character can go on to the next field.
constexpr unsigned long kFieldMaxLength = 3;
constexpr int kBlock = 8;
constexpr int kLine = 16;

bool IsUpperHex(wxUniChar c)
{
  const wxUniChar::value_type v = c.GetValue();
  return (v >= '0' && v <= '9') || (v >= 'A' && v <= 'F');
}

}  // namespace

void HexByteRow::SetText(int position, const wxString &text) { Field(position)->ChangeValue(text); }

HexByteRow::FieldIds NewHexFieldIds()
{
  HexByteRow::FieldIds ids{};
  for (wxWindowID &id : ids) id = wxNewId();
  return ids;
}

HexByteRow::HexByteRow(wxWindow *parent, const FieldIds &ids, const char *namePrefix,
                       Callbacks callbacks)
    : m_callbacks(std::move(callbacks)), m_parent(parent)
{
  for (int position = 1; position <= kFieldCount; ++position) {
    auto *field = new wxTextCtrl(parent, ids[position - 1], wxEmptyString, wxDefaultPosition,
                                 wxSize(kFieldWidth, -1), wxTE_CENTRE, wxDefaultValidator,
                                 wxString::Format("%s%02d", namePrefix, position));
    field->SetMaxLength(kFieldMaxLength);
    // GTK's frame and padding leave a 26-pixel entry room for one digit only.
    const int fitting = field->GetSizeFromTextSize(field->GetTextExtent("DD")).x;
    if (fitting > kFieldWidth) field->SetMinSize(wxSize(fitting, -1));
    field->Bind(wxEVT_TEXT, [this, position](wxCommandEvent &) { OnFieldText(position); });
    field->Bind(wxEVT_KEY_DOWN, &HexByteRow::OnKeyDown);
    // A double-click would select the field's text.
    field->Bind(wxEVT_LEFT_DCLICK, [](wxMouseEvent &) {});
    field->Bind(wxEVT_MOTION, &HexByteRow::OnMouseMotion);
    m_fields[position - 1] = field;
  }
}

wxSizer *HexByteRow::CreateLayout()
{
  auto *lines = new wxBoxSizer(wxVERTICAL);
  for (int line = 0; line < kFieldCount / kLine; ++line) {
    auto *row = new wxBoxSizer(wxHORIZONTAL);
    for (int i = 0; i < kLine; ++i) {
      const int flags = (i == kBlock) ? wxLEFT : 0;
      row->Add(m_fields[line * kLine + i], 0, flags | wxALIGN_CENTER_VERTICAL, 6);
    }
    lines->Add(row, 0, wxBOTTOM, 2);
  }
  return lines;
}

void HexByteRow::Setup(int activeLength)
{
  const int shownLength = m_callbacks.keyValueLength();
  for (int position = 1; position <= kFieldCount; ++position) {
    wxTextCtrl *field = Field(position);
    if (position > activeLength) {
      SetText(position, activeLength == 0 && position <= shownLength ? "XX" : "");
      field->Enable(false);
    } else {
      const wxString text = field->GetValue();
      if (text.empty() || text == "XX") SetText(position, "00");
      field->Enable(true);
    }
  }
}

wxTextCtrl *HexByteRow::FirstInvalid(int activeLength) const
{
  for (int position = 1; position <= kFieldCount; ++position) {
    wxTextCtrl *field = Field(position);
    if (!field->IsEnabled()) continue;
    const wxString text = field->GetValue();
    if (position > activeLength || text.length() != 2 || !IsHexByteText(text)) return field;
  }
  return nullptr;
}

wxString HexByteRow::Join() const
{
  wxString joined;
  for (const wxTextCtrl *field : m_fields) {
    const wxString text = field->GetValue();
    if (!text.empty()) joined << text << ' ';
  }
  return joined;
}

void HexByteRow::Split(const wxString &text, int count)
{
  for (int position = 1; position <= kFieldCount; ++position) {
    SetText(position, GetHexPair(text, static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count)));
  }
}

void HexByteRow::Fill(int count, const wxString &text)
{
  for (int position = 1; position <= count && position <= kFieldCount; ++position) {
    SetText(position, text);
  }
}

bool HexByteRow::IsAcceptedKey(int keyCode, bool shiftDown)
{
  if (keyCode >= 'A' && keyCode <= 'F') return true;
  if (keyCode >= '0' && keyCode <= '9') return !shiftDown;
  if (keyCode >= WXK_NUMPAD0 && keyCode <= WXK_NUMPAD9) return true;
  switch (keyCode) {
    case WXK_HOME:
    case WXK_END:
    case WXK_LEFT:
    case WXK_RIGHT:
    case WXK_NUMPAD_HOME:
    case WXK_NUMPAD_END:
    case WXK_NUMPAD_LEFT:
    case WXK_NUMPAD_RIGHT:
    // Navigation out of the row; without it the keyboard could not leave the fields.
    case WXK_TAB:
      return true;
    default:
      return false;
  }
}

void HexByteRow::OnKeyDown(wxKeyEvent &event)
{
  if (IsAcceptedKey(event.GetKeyCode(), event.ShiftDown())) event.Skip();
}

// Dragging would select text.
void HexByteRow::OnMouseMotion(wxMouseEvent &event)
{
  if (!event.LeftIsDown()) event.Skip();
}

void HexByteRow::OnFieldText(int position)
{
  // Only typing and pasting raise a text event: the program's own changes go through
  // SetText, and the character carried into the next field runs this rule directly.
  wxTextCtrl *field = Field(position);
  const int activeLength = m_callbacks.activeLength();
  const wxString typed = field->GetValue().Upper();
  // GTK has put the caret behind the typed characters when it reports the change.
  long caret = field->GetInsertionPoint();

  // A paste by mouse passes no key filter: whatever is not a digit goes, and the caret
  // keeps its place among the rest.
  wxString text;
  for (std::size_t i = 0; i < typed.length(); ++i) {
    if (IsUpperHex(typed[i]))
      text += typed[i];
    else if (static_cast<long>(i) < caret)
      --caret;
  }

  const std::size_t count = text.length();
  bool moveOn = false;
  wxString carried;
  if (position == activeLength) {
    // The last active field keeps two digits.
    if (count == 3) {
      if (caret == 1 || caret == 2) {
        text.erase(static_cast<std::size_t>(caret), 1);
      } else {
        text.erase(2, 1);
        caret = 2;
      }
    }
  } else if (count == 3 && caret == 1) {
    text.erase(1, 1);
  } else if (count == 3 && caret == 2) {
    text.erase(2, 1);
    moveOn = true;
  } else if (count == 3) {
    carried = text.Mid(2, 1);
    text.Truncate(2);
    moveOn = true;
  } else if (caret == 2) {
    moveOn = true;
  }

  SetText(position, text);
  field->SetInsertionPoint(caret);
  if (moveOn && position < kFieldCount) MoveOn(position, carried);
  m_callbacks.edited();
}

void HexByteRow::FocusFirst()
{
  Field(1)->SetFocus();
  Field(1)->SetInsertionPoint(0);
}

void HexByteRow::MoveOn(int position, const wxString &carried)
{
  const int nextPosition = position + 1;
  wxTextCtrl *next = Field(nextPosition);
  // Taking the focus selects the whole text, so the caret is placed after it.
  next->SetFocus();
  next->SetInsertionPoint(0);
  if (carried.empty()) return;
  // As if typed at the start of the next field: its own rule then places the character.
  SetText(nextPosition, (carried + next->GetValue()).Left(kFieldMaxLength));
  next->SetInsertionPoint(static_cast<long>(carried.length()));
  OnFieldText(nextPosition);
}
