/*
 * Maps each byte to the UTF-16 unit of the same value and back, with both directions stopping at
 * the first NUL.
 */
#include "platform/byte_text.h"

#include "ascii_case.h"

namespace platform {

std::u16string BytesToWideText(std::string_view bytes) {
  std::u16string text;
  text.reserve(bytes.size());
  for (const char byte : bytes) {
    if (byte == '\0') break;
    // Going through unsigned char turns byte 0xE9 into 0x00E9; a signed char would be
    // sign-extended to 0xFFE9.
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(byte)));
  }
  return text;
}

std::optional<std::string> WideTextToBytes(std::u16string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (const char16_t c : text) {
    if (c == u'\0') break;
    if (c > 0xFF) return std::nullopt;
    bytes.push_back(static_cast<char>(static_cast<unsigned char>(c)));
  }
  return bytes;
}

bool WideEqualIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return detail::EqualIgnoringAsciiCase(a, b);
}

}  // namespace platform
