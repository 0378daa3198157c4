// A message box for programs without a window of their own: the caption and the text go to
// standard error and, as one line, to the journal "messagebox.log" in the system root, where
// a test or an administrator reads what the user would have seen. Only the OK button exists
// here, so the answer is always IDOK.
#pragma once

#include <string>

namespace platform {

constexpr unsigned kMbOk = 0x00000000;
constexpr int kIdOk = 1;

// $VELDA_SYSTEM_ROOT/messagebox.log
std::string MessageBoxJournalPath();

// Control characters of caption and text are written as '?', so one box stays one line
// ("caption: text"). A journal that cannot be written leaves standard error as the only
// trace; the box is still answered.
int MessageBoxA(const char *text, const char *caption, unsigned type = kMbOk);

}  // namespace platform
