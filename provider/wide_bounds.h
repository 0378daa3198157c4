// Lengths of caller texts read no further than the provider needs, so an unterminated text
// is never read past that point.
#pragma once

#include "platform/win_types.h"

#include <cstddef>

namespace velstor {

// The characters of `text` before its terminator, at most `limit`; 0 for a null text.
inline std::size_t BoundedWideLength(const WCHAR *text, std::size_t limit) {
  std::size_t length = 0;
  if (text)
    while (length < limit && text[length] != u'\0') ++length;
  return length;
}

// A property name longer than NCRYPT_MAX_PROPERTY_NAME (64) characters.
inline bool PropertyNameTooLong(const WCHAR *name) {
  constexpr std::size_t kMaxPropertyName = 64;
  return BoundedWideLength(name, kMaxPropertyName + 1) > kMaxPropertyName;
}

}  // namespace velstor
