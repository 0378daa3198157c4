/*
 * Converts between single code points and their UTF-8 or UTF-16 units. Decoding first classifies
 * the lead byte, which fixes the number of continuation bytes and the range of the first one, then
 * gathers six bits from each. The append functions do the reverse and pick the form by the size of
 * the code point.
 */
#include "utf_codec.h"

namespace platform::detail {
namespace {

struct LeadByte {
  std::size_t continuations;
  char32_t bits;
  unsigned char firstLow;   // range of the first continuation byte, narrowed where needed
  unsigned char firstHigh;  // to exclude overlong forms, surrogates and values > U+10FFFF
};

// Refuses 0x80 to 0xBF, which only continue a sequence, 0xC0 and 0xC1, which could only start
// overlong forms, and everything above 0xF4.
bool ClassifyLead(unsigned char b, LeadByte &lead) {
  if (b >= 0xC2 && b <= 0xDF) {
    lead = {1, char32_t(b & 0x1F), 0x80, 0xBF};
  } else if (b >= 0xE0 && b <= 0xEF) {
    lead = {2, char32_t(b & 0x0F), 0x80, 0xBF};
  } else if (b >= 0xF0 && b <= 0xF4) {
    lead = {3, char32_t(b & 0x07), 0x80, 0xBF};
  } else {
    return false;
  }
  if (b == 0xE0) lead.firstLow = 0xA0;   // overlong three-byte forms
  if (b == 0xED) lead.firstHigh = 0x9F;  // surrogates
  if (b == 0xF0) lead.firstLow = 0x90;   // overlong four-byte forms
  if (b == 0xF4) lead.firstHigh = 0x8F;  // above U+10FFFF
  return true;
}

}  // namespace

DecodedCodePoint DecodeUtf8At(std::string_view text, std::size_t at) {
  const auto first = static_cast<unsigned char>(text[at]);
  if (first < 0x80) return {first, 1, true};
  LeadByte lead{};
  if (!ClassifyLead(first, lead)) return {kReplacementCharacter, 1, false};
  char32_t value = lead.bits;
  std::size_t length = 1;
  unsigned char low = lead.firstLow, high = lead.firstHigh;
  for (std::size_t i = 0; i < lead.continuations; ++i) {
    if (at + length >= text.size()) return {kReplacementCharacter, length, false};
    const auto b = static_cast<unsigned char>(text[at + length]);
    // The offending byte is not counted, so the caller tries it again as a lead byte: for E0 80
    // the 80 is below A0, and the length returned is 1.
    if (b < low || b > high) return {kReplacementCharacter, length, false};
    // E2 82 AC runs 0x2, 0x82, 0x20AC.
    value = (value << 6) | (b & 0x3F);
    ++length;
    // The narrowed range holds for the first continuation byte only.
    low = 0x80;
    high = 0xBF;
  }
  return {value, length, true};
}

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string &out, char32_t cp) {
  if (cp < 0x10000) {
    out += char16_t(cp);
  } else {
    // U+1F600 leaves 0xF600: its upper ten bits are 0x3D and its lower ten 0x200, which gives D83D
    // DE00.
    cp -= 0x10000;
    out += char16_t(0xD800 + (cp >> 10));
    out += char16_t(0xDC00 + (cp & 0x3FF));
  }
}

}  // namespace platform::detail
