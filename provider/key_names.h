// Key names: a key is named after its CKA_ID, one character per byte up to the first zero
// byte; it also answers to the hexadecimal form of that name and, through a provider, to
// the name behind the provider's reader name and one separator.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace velstor {

// The name of a CKA_ID; empty when the ID begins with a zero byte.
std::u16string KeyNameOfId(const unsigned char *id, std::size_t length);

// The name a hexadecimal form stands for: pairs of hexadecimal digits, one character per
// byte. Empty for an odd length, a character that is not a hexadecimal digit, or a zero
// byte (no name holds one).
std::u16string HexKeyNameToKeyId(std::u16string_view name);

// What follows `reader` and one further character when `name` begins with them; else the
// whole name.
std::u16string_view KeyIdentifierOf(std::u16string_view name, std::u16string_view reader);

// A listed name (or label) answers to `requested` when both are equal without regard to
// case; an empty listed name answers to nothing.
bool ListedNameMatches(std::u16string_view listed, std::u16string_view requested);

}  // namespace velstor
