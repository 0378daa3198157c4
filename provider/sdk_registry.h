// Values of the vendor's SDK key, HKEY_LOCAL_MACHINE "Software\Tarvonic Ltd.\VELDA SDK",
// read from the 64-bit view, the provider being a 64-bit library. Every key is closed again.
#pragma once

#include "platform/win_types.h"

namespace velstor {

// A REG_SZ value into a buffer of `bytes` bytes; false when it is absent, of another type or
// does not fit with its terminator.
bool ReadSdkString(const WCHAR *name, WCHAR *buffer, DWORD bytes);
// A REG_DWORD value; false when it cannot be read as one.
bool ReadSdkDword(const WCHAR *name, DWORD &value);

}  // namespace velstor
