// OpenSC's pkcs11-tool, a real PKCS#11 client, run against the module in a process of its own.
#pragma once

#include <string>

namespace simtest {

inline constexpr const char *kPkcs11Tool = "/usr/bin/pkcs11-tool";

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and error
};

bool Pkcs11ToolInstalled();
// Runs pkcs11-tool --module <the module> with the arguments (a shell command line).
ToolResult RunPkcs11Tool(const std::string &arguments);

}  // namespace simtest
