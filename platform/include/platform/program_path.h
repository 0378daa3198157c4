// The running program's own path and folder (the real executable, symbolic links resolved).
#pragma once

#include <string>

namespace platform {

std::string ProgramPath();
std::string ProgramFolder();

}  // namespace platform
