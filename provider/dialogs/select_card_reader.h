// The reader selection of the provider: the user picks one smart-card reader.
#pragma once

#include <functional>

#include "platform/win_types.h"

namespace velstor {

constexpr DWORD kReaderNameCapacity = 1024;   // wide characters, terminator included

// Receives the progress lines of the selection ("Loading Dialog", ...).
using DialogTrace = std::function<void(const char *line)>;

// 0 with the chosen reader name in `reader` (at most 1023 characters and the terminator),
// or SCARD_W_CANCELLED_BY_USER (0x8010006E) when the dialog ended any other way; `reader`
// is then left as it was.
DWORD SelectCardReader(WCHAR *reader, const DialogTrace &trace);

}  // namespace velstor
