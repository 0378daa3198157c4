/*
 * Gives the running program's path with the buffer rules of the Windows call, cutting it short
 * when it does not fit.
 */
#include "platform/module_file_name.h"

#include "platform/program_path.h"

#include <cstring>
#include <exception>
#include <string>

namespace platform {

unsigned GetOwnModuleFileNameA(char *buffer, unsigned size, unsigned *error) {
  unsigned ignored = 0;
  unsigned &result = error != nullptr ? *error : ignored;
  result = 0;
  std::string path;
  try {
    path = ProgramPath();
  } catch (const std::exception &) {
    result = 2;
    return 0;
  }
  if (buffer == nullptr || size == 0) {
    result = kErrorInsufficientBuffer;
    return 0;
  }
  // The terminator needs room too: a 4-character path with size 4 stores 3 characters and a NUL,
  // and returns 4 with the error set.
  if (path.size() >= size) {
    std::memcpy(buffer, path.data(), size - 1);
    buffer[size - 1] = '\0';
    result = kErrorInsufficientBuffer;
    return size;
  }
  std::memcpy(buffer, path.data(), path.size());
  buffer[path.size()] = '\0';
  return static_cast<unsigned>(path.size());
}

}  // namespace platform
