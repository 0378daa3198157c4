#include "platform/message_box.h"

#include "platform/create_files.h"
#include "platform/system_root.h"
#include "platform/write_all.h"

#include <unistd.h>

#include <exception>

namespace platform {
namespace {

constexpr mode_t kJournalMode = 0644;

std::string OneLine(const char *text) {
  std::string line = text != nullptr ? text : "";
  for (char &c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return line;
}

}  // namespace

std::string MessageBoxJournalPath() { return SystemRoot() + "/messagebox.log"; }

int MessageBoxA(const char *text, const char *caption, unsigned) {
  const std::string line = OneLine(caption) + ": " + OneLine(text) + "\n";
  WriteAll(STDERR_FILENO, line);
  try {
    // One write of a whole line in append mode: boxes of several processes never mix.
    const UniqueFd fd = OpenForAppend(MessageBoxJournalPath(), kJournalMode);
    if (fd) WriteAll(fd.Get(), line);
  } catch (const std::exception &) {
    // No system root: standard error has it.
  }
  return kIdOk;
}

}  // namespace platform
