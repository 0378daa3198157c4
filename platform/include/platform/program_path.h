// The running program's own path and folder (the real executable, symbolic links resolved).
// The folder is the path cut before its last '/'. Both throw std::system_error when
// /proc/self/exe cannot be read.
#pragma once

#include <string>

namespace platform {

std::string ProgramPath();
std::string ProgramFolder();

}  // namespace platform
