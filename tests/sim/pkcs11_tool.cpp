#include "pkcs11_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#ifndef VELDSIM_TOOL_ENVIRONMENT
#define VELDSIM_TOOL_ENVIRONMENT ""
#endif

namespace simtest {

bool ProgramInstalled(const std::string &path) { return ::access(path.c_str(), X_OK) == 0; }

bool Pkcs11ToolInstalled() { return ProgramInstalled(kPkcs11Tool); }

ToolResult RunProgram(const std::string &commandLine)
{
  const std::string command = std::string(VELDSIM_TOOL_ENVIRONMENT) + commandLine + " 2>&1";
  ToolResult result;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ToolResult RunPkcs11Tool(const std::string &arguments)
{
  return RunProgram(std::string(kPkcs11Tool) + " --module " + kModulePath + " " + arguments);
}

}  // namespace simtest
