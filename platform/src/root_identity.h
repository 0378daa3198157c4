// One path form per system root, so that two spellings of the same folder (a symbolic link,
// a relative path, trailing slashes) are the same machine.
#pragma once

#include <string>

namespace platform::detail {

// root made absolute against base (the folder a relative root is taken from), with
// symbolic links resolved as far as the path exists.
std::string CanonicalRoot(const std::string &root, const std::string &base);

// CanonicalRoot of this process's SystemRoot(). Throws as SystemRoot does.
std::string CanonicalSystemRoot();

}  // namespace platform::detail
