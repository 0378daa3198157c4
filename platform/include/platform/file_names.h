// Windows file names of libraries and programs and their names on this platform:
// "X.dll" is the library file "libX.so", "Y.exe" the program file "Y". Names without either
// ending stay as they are. Names the user sees keep their Windows text; only files use this.
// The endings compare without ASCII case; a folder in front ("dir/X.dll") is kept.
#pragma once

#include <string>
#include <string_view>

namespace platform {

std::string NativeFileName(std::string_view windowsName);

}  // namespace platform
