// Byte-per-character text: the conversions the system makes under the "C" locale on
// Windows (mbstowcs, wcstombs), where every byte is the character of the same value. glibc's
// "C" locale refuses every byte from 0x80 up, so the system uses these instead. Both ways
// agree: a text made of bytes comes back as the same bytes.
#pragma once

#include "platform/win_types.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One character per byte, up to the first zero byte.
std::u16string BytesToWideText(std::string_view bytes);
// One byte per character, up to the first zero character; nothing when a character lies
// above 0xFF and so has no byte.
std::optional<std::string> WideTextToBytes(std::u16string_view text);

// Compares without regard to the case of the letters A to Z, as Windows' case-insensitive
// wide comparison does in the "C" locale; true when both texts are equal that way.
bool WideEqualIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform
