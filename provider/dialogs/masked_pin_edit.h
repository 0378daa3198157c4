// The masked PIN edit without a toolkit. Each typed character lives in a cell of its own,
// XORed with a per-edit random pad (the character at position i with pad[i mod 32]); the
// control on screen shows only one '*' per character. Selections never survive: every
// change is an insertion or a deletion at the caret. Shared by the window helper, which
// feeds it the control's key, character and paste events, and by the scripted host.
#pragma once

#include "platform/memory_protection.h"

#include <array>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velstor {

// Plain text of a PIN; its storage is wiped when released (a vector never keeps its
// characters inline, unlike a short string).
using SecureText = std::vector<char16_t, platform::WipingAllocator<char16_t>>;

// The pad could not be drawn.
class PadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class MaskedPinEdit {
 public:
  static constexpr std::size_t kPadSize = 32;
  // Fills `bytes` with `count` random bytes; false on failure.
  using RandomSource = std::function<bool(unsigned char *bytes, std::size_t count)>;
  static bool DrawRandom(unsigned char *bytes, std::size_t count);

  // `limit` characters at most (0: no limit). Throws PadError ("Failed to generate random
  // number") when the pad cannot be drawn.
  explicit MaskedPinEdit(std::size_t limit = 0, const RandomSource &random = DrawRandom);
  ~MaskedPinEdit();
  MaskedPinEdit(const MaskedPinEdit &) = delete;
  MaskedPinEdit &operator=(const MaskedPinEdit &) = delete;

  // Edits at the caret, as the keys of the control would make them.
  void Type(std::u16string_view characters);   // also a paste; cut at the limit
  void Backspace();
  void Delete();
  void Left();
  void Right();
  void Home();
  void End();
  // Shift+Home and Shift+End erase the whole PIN instead of selecting.
  void ShiftHome() { ClearText(); }
  void ShiftEnd() { ClearText(); }
  // A selection collapses to its start at once: Shift+Left moves the caret left,
  // Shift+Right leaves it.
  void ShiftLeft() { Left(); }
  void ShiftRight() {}
  // A click puts the caret there; a position beyond the text is an inconsistency.
  void SetCaret(std::size_t position);

  // The control changed its own text (a change that did not come through the events
  // above): the characters that appeared at the caret are taken out and stored, or the
  // characters missing at the caret are deleted. Anything that is not one insertion or one
  // deletion at the caret clears the PIN; false then. Either way the control must then
  // show MaskedText() with the caret at Caret().
  bool ApplyControlChange(std::u16string_view controlText, std::size_t caret);
  // True when the control shows what the model holds; otherwise the PIN is cleared.
  bool CheckControl(std::u16string_view controlText, std::size_t caret);

  std::size_t Count() const { return cells_.size(); }
  std::size_t Caret() const { return caret_; }
  std::size_t Limit() const { return limit_; }
  std::u16string MaskedText() const { return std::u16string(cells_.size(), u'*'); }
  SecureText GetRealText() const;
  // Wipes every stored character; the caret goes to 0.
  void ClearText();

  // For tests of the masking: the stored (masked) cell i and pad entry i.
  char16_t StoredCell(std::size_t i) const { return cells_.at(i); }
  char16_t PadAt(std::size_t i) const { return pad_[i % kPadSize]; }

 private:
  void ToggleMask();
  void InsertChars(std::size_t position, std::u16string_view characters);
  void DeleteChars(std::size_t position, std::size_t count);

  std::array<char16_t, kPadSize> pad_{};
  SecureText cells_;   // masked
  std::size_t caret_ = 0;
  std::size_t limit_;
};

}  // namespace velstor
