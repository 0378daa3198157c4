// The velda-sim commands that work on the readers and tokens of a system root.
#pragma once

#include "command_line.h"

#include "simtoken/model.h"

#include <ostream>
#include <string>

namespace veldasim {

// A reader named by its slot ID or its description; UsageError when there is none.
unsigned long ResolveReader(const simtoken::DeviceState &state, const std::string &name);

void AddReaderCommand(const CommandLine &args, std::ostream &out);
void RemoveReaderCommand(const CommandLine &args, std::ostream &out);
void InsertCommand(const CommandLine &args, std::ostream &out);
void RemoveCommand(const CommandLine &args, std::ostream &out);
void MoveCommand(const CommandLine &args, std::ostream &out);
void LogoutCommand(const CommandLine &args, std::ostream &out);
void ListCommand(const CommandLine &args, std::ostream &out);
void ShowCommand(const CommandLine &args, std::ostream &out);

}  // namespace veldasim
