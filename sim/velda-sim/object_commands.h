// The velda-sim commands that put objects on a token: certificates with their key pairs
// (from a PFX / P12 file or made on the spot) and data objects, so that the object
// managers can be tried as a user would.
#pragma once

#include "command_line.h"

#include <ostream>

namespace veldasim {

void AddCertificateCommand(const CommandLine &args, std::ostream &out);
void AddDataCommand(const CommandLine &args, std::ostream &out);

}  // namespace veldasim
