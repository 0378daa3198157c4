// The layout check of the configuration file: exactly the 43 keys, one a line, in file order.
#pragma once

#include <string_view>

namespace settings {

// True when the bytes are UTF-8 whose first 43 lines each begin with their key followed by
// "=", and whatever follows the 43rd line is white space. Lines may end in LF or CR LF.
bool HasExpectedLayout(std::string_view fileBytes);

}  // namespace settings
