// The debugger output of Windows. Every text goes to the current sink: by default to the
// file named by $VELDA_DEBUG_OUTPUT ("-" for standard error), nowhere when it is unset.
// Tests install a sink of their own to see what was written.
//
// The default sink appends each text as one line (a line end is added unless the text ends
// with one), reading the variable afresh each time. A sink gets the text unchanged, wide texts
// as UTF-8, one call at a time from any thread. Null texts are ignored; nothing is thrown.
#pragma once

#include "platform/win_types.h"

#include <functional>
#include <string>

void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace platform {

using DebugOutputSink = std::function<void(const std::string &utf8)>;
// Installs a sink and returns the previous one; an empty sink restores the default.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
// Whether a text written now would reach anyone (a sink, or the file the variable names),
// like a debugger being attached: a caller may skip building texts no one receives.
bool DebugOutputListened();

}  // namespace platform
