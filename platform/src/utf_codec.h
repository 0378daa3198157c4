// Code-point steps of UTF-8 and UTF-16, shared by the text conversions and the registry's
// name encoding (which must tell valid input from invalid instead of replacing it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::detail {

constexpr char32_t kReplacementCharacter = 0xFFFD;

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;  // bytes taken: the whole sequence, or the invalid part (at least 1)
  bool valid;
};

// Decodes the sequence starting at text[at] (at < text.size()). An invalid sequence takes its
// longest prefix that could still have begun a valid one, so that each such prefix becomes
// exactly one replacement character.
DecodedCodePoint DecodeUtf8At(std::string_view text, std::size_t at);

void AppendUtf8(std::string &out, char32_t codePoint);
void AppendUtf16(std::u16string &out, char32_t codePoint);

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr char32_t CombineSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace platform::detail
