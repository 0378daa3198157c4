// The names of the readers the service knows, as a multi-string.
#pragma once

#include <string>
#include <vector>

namespace winscardsim {

// The readers of the devices of the system root, in slot order, trailing blanks removed,
// then the foreign ones. Empty when the root has no device state yet. Throws
// simtoken::StateFileError for a state file that cannot be read.
std::vector<std::u16string> KnownReaders(const std::vector<std::u16string> &foreign);

// Each name followed by a NUL, and one NUL more at the end.
std::u16string ToMultiString(const std::vector<std::u16string> &names);

}  // namespace winscardsim
