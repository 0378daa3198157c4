/*
 * Converts whole texts between UTF-8 and UTF-16 by stepping through code points, turning malformed
 * input into U+FFFD instead of failing.
 */
#include "platform/wide_text.h"

#include "utf_codec.h"

namespace platform {

using detail::kReplacementCharacter;

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  // Enough for any input: a code point never takes more UTF-16 units than UTF-8 bytes.
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto decoded = detail::DecodeUtf8At(utf8, at);
    detail::AppendUtf16(out, decoded.valid ? decoded.value : kReplacementCharacter);
    at += decoded.length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size(); ++at) {
    char32_t unit = utf16[at];
    if (detail::IsHighSurrogate(unit) && at + 1 < utf16.size() &&
        detail::IsLowSurrogate(utf16[at + 1])) {
      // The extra increment skips the low surrogate, which would otherwise be read again as an
      // unpaired one.
      unit = detail::CombineSurrogates(unit, utf16[++at]);
    } else if (detail::IsHighSurrogate(unit) || detail::IsLowSurrogate(unit)) {
      unit = kReplacementCharacter;
    }
    detail::AppendUtf8(out, unit);
  }
  return out;
}

std::size_t WideLength(const WCHAR *text) {
  if (text == nullptr) return 0;
  return std::char_traits<char16_t>::length(text);
}

}  // namespace platform
