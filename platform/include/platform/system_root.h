// The system root: the folder that stands for the machine's Windows installation and its
// registry. $VELDA_SYSTEM_ROOT, else ~/.local/share/velda. Read afresh on every call, so a
// test that sets the variable sees its own root. Trailing slashes are dropped. Throws
// std::runtime_error when neither the variable nor a home folder is known.
#pragma once

#include <string>

namespace platform {

std::string SystemRoot();

// Facts about the simulated machine, kept in the system root ("machine.conf"), written by
// velda-sim. A missing file means a 64-bit machine with 6.0 SP1 or later and an administrator.
// The file is text, one "key=value" a line (is64bit, version60sp1, administrator; 1 or 0),
// '#' starts a comment line; a missing key keeps its default.
struct MachineFacts {
  bool is64Bit = true;
  bool isVersion60Sp1OrLater = true;
  bool isAdministrator = true;
};

// Of SystemRoot(), parsed again only when the file changed. Throws std::runtime_error naming
// the file and line when the file cannot be read or is not in that form (an unknown key or a
// value other than 1 or 0).
MachineFacts LoadMachineFacts();
// Atomically (a reader sees the old or the new file), creating the root; false on failure.
bool SaveMachineFacts(const MachineFacts &facts);

}  // namespace platform
