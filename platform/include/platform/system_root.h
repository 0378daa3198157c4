// The system root: the folder that stands for the machine's Windows installation and its
// registry. $VELDA_SYSTEM_ROOT, else ~/.local/share/velda. Read afresh on every call, so a
// test that sets the variable sees its own root.
#pragma once

#include <string>

namespace platform {

std::string SystemRoot();

// Facts about the simulated machine, kept in the system root ("machine.conf"), written by
// velda-sim. A missing file means a 64-bit machine with 6.0 SP1 or later and an administrator.
struct MachineFacts {
  bool is64Bit = true;
  bool isVersion60Sp1OrLater = true;
  bool isAdministrator = true;
};

MachineFacts LoadMachineFacts();                       // of SystemRoot()
bool SaveMachineFacts(const MachineFacts &facts);      // atomically; false on failure

}  // namespace platform
