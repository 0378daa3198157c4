/*
 * Runs the tool through a shell and reads its output to the end before pclose waits for the exit,
 * so a long listing cannot stall on a full pipe.
 */
#include "pkcs11_tool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>

#ifndef VELDSIM_TOOL_ENVIRONMENT
#define VELDSIM_TOOL_ENVIRONMENT ""
#endif

namespace simtest {

bool Pkcs11ToolInstalled() { return ::access(kPkcs11Tool, X_OK) == 0; }

ToolResult RunPkcs11Tool(const std::string &arguments)
{
  std::string command = std::string(VELDSIM_TOOL_ENVIRONMENT) + kPkcs11Tool + " --module " VELDSIM_MODULE_PATH " " +
                        arguments + " 2>&1";
  ToolResult result;
  FILE *pipe = ::popen(command.c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer;
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), got);
  int status = ::pclose(pipe);
  // -1 covers both a shell that did not exit normally and, through the default, a failed popen.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace simtest
