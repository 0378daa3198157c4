#include "masked_pin_edit.h"

#include "platform/openssl_context.h"

#include <algorithm>

namespace velstor {

bool MaskedPinEdit::DrawRandom(unsigned char *bytes, std::size_t count)
{
  return platform::OpenSslRandom(bytes, count);
}

MaskedPinEdit::MaskedPinEdit(std::size_t limit, const RandomSource &random) : limit_(limit)
{
  unsigned char drawn[2];
  for (char16_t &entry : pad_) {
    if (!random || !random(drawn, sizeof drawn)) {
      // The destructor does not run when a constructor throws, so the part of the pad already
      // drawn is wiped here.
      platform::SecureZero(drawn, sizeof drawn);
      platform::SecureZero(pad_.data(), sizeof pad_);
      throw PadError("Failed to generate random number");
    }
    // Low byte first: 0x34 and 0x12 give 0x1234.
    entry = static_cast<char16_t>(drawn[0] | (drawn[1] << 8));
  }
  platform::SecureZero(drawn, sizeof drawn);
  // Room for the full limit up front spares a reallocation while typing.
  cells_.reserve(limit_ ? limit_ : kPadSize);
}

MaskedPinEdit::~MaskedPinEdit()
{
  ClearText();
  platform::SecureZero(pad_.data(), sizeof pad_);
}

// XOR undoes itself, so the same call masks and unmasks. The pad entry depends on the position
// (cell 33 uses pad entry 1), so cells may only be shifted while unmasked.
void MaskedPinEdit::ToggleMask()
{
  for (std::size_t i = 0; i < cells_.size(); ++i) cells_[i] ^= pad_[i % kPadSize];
}

void MaskedPinEdit::InsertChars(std::size_t position, std::u16string_view characters)
{
  if (characters.empty() || position > cells_.size()) return;
  ToggleMask();
  cells_.insert(cells_.begin() + static_cast<std::ptrdiff_t>(position), characters.begin(), characters.end());
  ToggleMask();
}

void MaskedPinEdit::DeleteChars(std::size_t position, std::size_t count)
{
  // Delete with the caret at the end asks for one cell too many and so does nothing.
  if (count == 0 || position + count > cells_.size()) return;
  ToggleMask();
  const auto first = cells_.begin() + static_cast<std::ptrdiff_t>(position);
  const auto last = first + static_cast<std::ptrdiff_t>(count);
  // Deleting 2 cells at position 1 of "abcd" gives a, 0, 0, d, then a, d, 0, 0 after the rotation,
  // and "ad" after the resize.
  std::fill(first, last, u'\0');
  // The wiped cells go to the end and are dropped there, so no plain character stays
  // behind in the storage beyond the end.
  std::rotate(first, last, cells_.end());
  cells_.resize(cells_.size() - count);
  ToggleMask();
}

void MaskedPinEdit::Type(std::u16string_view characters)
{
  // With a limit of 16 and 14 cells held, 4 typed characters are cut to 2, and the caret moves by
  // 2.
  if (limit_ && cells_.size() + characters.size() > limit_)
    characters = characters.substr(0, limit_ - std::min(limit_, cells_.size()));
  InsertChars(caret_, characters);
  caret_ += characters.size();
}

void MaskedPinEdit::Backspace()
{
  if (caret_ == 0) return;
  DeleteChars(caret_ - 1, 1);
  --caret_;
}

void MaskedPinEdit::Delete() { DeleteChars(caret_, 1); }

void MaskedPinEdit::Left()
{
  if (caret_ > 0) --caret_;
}

void MaskedPinEdit::Right()
{
  if (caret_ < cells_.size()) ++caret_;
}

void MaskedPinEdit::Home() { caret_ = 0; }

void MaskedPinEdit::End() { caret_ = cells_.size(); }

// The position just after the last character is still valid.
void MaskedPinEdit::SetCaret(std::size_t position)
{
  if (position > cells_.size())
    ClearText();
  else
    caret_ = position;
}

bool MaskedPinEdit::ApplyControlChange(std::u16string_view controlText, std::size_t caret)
{
  const std::size_t n = controlText.size();
  const std::size_t count = cells_.size();
  const auto stars = [&](std::size_t from, std::size_t to) {
    return std::all_of(controlText.begin() + static_cast<std::ptrdiff_t>(from),
                       controlText.begin() + static_cast<std::ptrdiff_t>(to),
                       [](char16_t c) { return c == u'*'; });
  };
  bool consistent = caret <= n;
  if (consistent && n > count) {
    // With 3 cells held, "**7*" and caret 3 mean one added character: the text around it is all
    // stars, so "7" is typed at position 2 and the caret ends at 3.
    const std::size_t added = n - count;
    consistent = caret >= added && stars(0, caret - added) && stars(caret, n) &&
                 (!limit_ || n <= limit_);
    if (consistent) {
      caret_ = caret - added;
      Type(controlText.substr(caret - added, added));
    }
  } else if (consistent && n < count) {
    // From 5 cells to 3 with the caret at 1, the two cells at positions 1 and 2 are deleted.
    const std::size_t removed = count - n;
    consistent = caret + removed <= count && stars(0, n);
    if (consistent) {
      DeleteChars(caret, removed);
      caret_ = caret;
    }
  } else if (consistent) {
    // At equal length only the caret may have moved; a replaced character fails the star test.
    consistent = stars(0, n);
    if (consistent) caret_ = caret;
  }
  if (!consistent) ClearText();
  return consistent;
}

// The caret is only checked against the length; caret_ is not compared or changed.
bool MaskedPinEdit::CheckControl(std::u16string_view controlText, std::size_t caret)
{
  const bool same = controlText.size() == cells_.size() && caret <= cells_.size() &&
                    std::all_of(controlText.begin(), controlText.end(), [](char16_t c) { return c == u'*'; });
  if (!same) ClearText();
  return same;
}

// The cells stay masked; only the returned copy is plain, and its allocator wipes it on release.
SecureText MaskedPinEdit::GetRealText() const
{
  SecureText text(cells_.size());
  for (std::size_t i = 0; i < cells_.size(); ++i) text[i] = cells_[i] ^ pad_[i % kPadSize];
  return text;
}

void MaskedPinEdit::ClearText()
{
  // clear() alone would drop the size but leave the values in the storage.
  std::fill(cells_.begin(), cells_.end(), u'\0');
  cells_.clear();
  caret_ = 0;
}

}  // namespace velstor
