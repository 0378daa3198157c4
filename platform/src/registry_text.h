// The text form of a hive file.
//
//   ; title
//   [Software\Maker\Product]
//   "Name"=REG_SZ:30,00,31,00
//
// One section per key with its full path, one line per value with its name, its type (a
// REG_ name, or 0x and eight hex digits for any other type) and its exact bytes in hex.
// Names are UTF-8; %XXXX (one UTF-16 unit in hex) stands for '%', '"', a control character
// or a lone surrogate, so any name reads back unchanged. Lines starting with ';' or '#' are
// comments; CR LF line ends are accepted.
#pragma once

#include "registry_model.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::detail {

class RegistryFileCorrupt : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string FormatHive(const RegistryHive &hive, std::string_view title);

// Throws RegistryFileCorrupt, naming source and line, for text that is not a hive.
RegistryHive ParseHive(std::string_view text, const std::string &source);

}  // namespace platform::detail
