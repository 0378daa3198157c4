// The running program's own full path into a caller's buffer, as Windows hands it out.
#pragma once

namespace platform {

constexpr unsigned kErrorInsufficientBuffer = 122;

// Copies the path and a NUL and returns its length. When it does not fit, the path is cut
// to size - 1 characters with a NUL, size is returned and *error is set to
// ERROR_INSUFFICIENT_BUFFER (122); 0 when the path cannot be read (error 2). error may be
// null.
unsigned GetOwnModuleFileNameA(char *buffer, unsigned size, unsigned *error = nullptr);

}  // namespace platform
