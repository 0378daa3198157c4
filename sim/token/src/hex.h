// Hexadecimal text of byte strings, as the state file keeps salts, hashes and values.
#pragma once

#include "simtoken/model.h"

#include <string>

namespace simtoken {

std::string ToHex(const Bytes &bytes);
// Throws std::invalid_argument for text that is not an even number of hex digits.
Bytes FromHex(const std::string &text);

}  // namespace simtoken
