// UTF-16 text (WCHAR is char16_t) and its conversions. Invalid input never reads out of
// bounds: an invalid sequence becomes U+FFFD.
#pragma once

#include "platform/win_types.h"

#include <string>
#include <string_view>

namespace platform {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);
// Length of a NUL-terminated wide text; 0 for a null pointer.
std::size_t WideLength(const WCHAR *text);

}  // namespace platform
