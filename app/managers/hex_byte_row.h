// A row of 32 two-digit hexadecimal fields, one byte each, for a key ID or a key value.
// Typing overwrites the digit under the caret and moves on to the next field after a
// field's second digit; the row's first `active length` fields take input, the rest are
// disabled.
#pragma once

#include <array>
#include <functional>

#include <wx/string.h>
#include <wx/windowid.h>

class wxKeyEvent;
class wxMouseEvent;
class wxSizer;
class wxTextCtrl;
class wxWindow;

class HexByteRow {
 public:
  static constexpr int kFieldCount = 32;
  using FieldIds = std::array<wxWindowID, kFieldCount>;

  struct Callbacks {
    std::function<int()> activeLength;     // for the text rule, read at each event
    std::function<int()> keyValueLength;   // how many fields show "XX" while nothing is active
    std::function<void()> edited;          // after each typed change
  };

  // Fields are named `namePrefix` followed by their two-digit position ("ID_TXT_KEY_ID_07").
  HexByteRow(wxWindow *parent, const FieldIds &ids, const char *namePrefix, Callbacks callbacks);
  HexByteRow(const HexByteRow &) = delete;
  HexByteRow &operator=(const HexByteRow &) = delete;

  // Two lines of 16, each of two blocks of eight.
  wxSizer *CreateLayout();

  // Fields up to `activeLength` enabled, with "00" where they were empty or "XX"; the rest
  // disabled and empty, or "XX" within the key value length when `activeLength` is 0.
  void Setup(int activeLength);
  // The first field in order that is enabled, within the active length and not exactly two
  // hexadecimal digits; nullptr when every field may be applied.
  wxTextCtrl *FirstInvalid(int activeLength) const;
  // The enabled fields' pairs, each followed by one blank.
  wxString Join() const;
  // Field n receives the pair n - 1 of the text within `count`, the rest empty texts.
  void Split(const wxString &text, int count);
  // Puts the text into fields 1 to `count`, without a text event.
  void Fill(int count, const wxString &text);
  // The focus to field 1 with the caret at its start: GTK selects a focused field's whole
  // text, and a typed digit would replace both.
  void FocusFirst();
  // A change of the program's, without a text event.
  void SetText(int position, const wxString &text);
  // 1-based.
  wxTextCtrl *Field(int position) const { return m_fields[position - 1]; }

  // Key and mouse filters of every field; they look at nothing but the event.
  static void OnKeyDown(wxKeyEvent &event);
  static void OnMouseMotion(wxMouseEvent &event);
  static bool IsAcceptedKey(int keyCode, bool shiftDown);

 private:
  void OnFieldText(int position);
  void MoveOn(int position, const wxString &carried);

  std::array<wxTextCtrl *, kFieldCount> m_fields{};
  Callbacks m_callbacks;
  wxWindow *m_parent;
};

// Ids for one row, allocated at start-up.
HexByteRow::FieldIds NewHexFieldIds();
