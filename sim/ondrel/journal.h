// The program's journal in the system root: one line per event, appended and written at
// once, so that a reader sees each line whole and the order of events.
#pragma once

#include "platform/unique_fd.h"

#include <string>

namespace ondrel {

class Journal {
 public:
  // Creates the folder and the file when missing. Throws std::system_error.
  explicit Journal(const std::string &path);
  // Control characters are written as '?', so a line stays one line. Throws on a failed write.
  void Write(const std::string &line);

 private:
  platform::UniqueFd fd_;
};

// $VELDA_SYSTEM_ROOT/devices/ondrel.log
std::string JournalPath();

}  // namespace ondrel
