// Real PKCS#11 clients (OpenSC's pkcs11-tool, OpenSSL, GnuTLS's p11tool, ssh-keygen) run
// against the module in processes of their own.
#pragma once

#include <string>

namespace simtest {

inline constexpr const char *kPkcs11Tool = "/usr/bin/pkcs11-tool";
inline constexpr const char *kModulePath = VELDSIM_MODULE_PATH;

struct ToolResult {
  int exitCode = -1;
  std::string output;  // standard output and error
};

bool ProgramInstalled(const std::string &path);
bool Pkcs11ToolInstalled();
// Runs a shell command line (in the sanitizer build with its runtime preloaded).
ToolResult RunProgram(const std::string &commandLine);
// Runs pkcs11-tool --module <the module> with the arguments (a shell command line).
ToolResult RunPkcs11Tool(const std::string &arguments);

}  // namespace simtest
