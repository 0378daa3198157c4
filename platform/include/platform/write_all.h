// Writing a whole buffer to a file descriptor.
#pragma once

#include <string_view>

namespace platform {

// Writes all bytes to fd, retrying after interruptions; false, with errno set, on a failure.
bool WriteAll(int fd, std::string_view bytes);

}  // namespace platform
