// A snapshot of the running processes, as a process walk of Windows gives it. The machine
// is the system root, so the snapshot holds the processes that run with the same system
// root as this one (the processes of parallel tests with other roots are other machines).
// Another process's root is read from the environment it started with; this process is
// always listed. Processes that have ended (zombies) are not listed, nor those whose
// executable or environment this user may not read.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
  pid_t pid = 0;
  std::string exeFileName;  // the executable's file name, without its folder
};

// Throws std::system_error when /proc cannot be read, std::runtime_error when this
// process's own system root is unknown.
std::vector<ProcessEntry> TakeProcessSnapshot();

}  // namespace platform
