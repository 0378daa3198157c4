// Starting a program hidden, as the suite starts its helper programs on Windows: from an
// argument vector, never through a shell, and with a handle to the started process that the
// caller may keep or close.
#pragma once

#include "platform/win_error_codes.h"

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A started child process. Closing the handle never ends the process: one that has ended
// is reaped then; one still running is left to run and reaped by a waiting thread when it
// ends.
class ProcessHandle {
 public:
  ProcessHandle() = default;
  explicit ProcessHandle(pid_t pid) : pid_(pid) {}
  ProcessHandle(ProcessHandle &&other) noexcept;
  ProcessHandle &operator=(ProcessHandle &&other) noexcept;
  ProcessHandle(const ProcessHandle &) = delete;
  ProcessHandle &operator=(const ProcessHandle &) = delete;
  ~ProcessHandle() { Close(); }

  bool IsOpen() const { return pid_ > 0; }
  pid_t Id() const { return pid_; }

  // Waits at most timeout for the process to end and reaps it. The exit code (128 + the
  // signal number for a process ended by a signal), or nothing while it still runs.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  // The exit code once a Wait saw the end.
  std::optional<int> ExitCode() const { return exitCode_; }
  // Sends the signal unless the process was already reaped (then false).
  bool Signal(int signalNumber = SIGTERM);
  // Reaps an ended process and forgets the process.
  void Close();

 private:
  bool Reap(bool block);

  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

struct ProcessStart {
  DWORD error = ERROR_SUCCESS;  // 0 when started
  ProcessHandle process;        // open exactly when started
};

// Starts the program at path `program` (not searched for in PATH) with argv[0] = program and
// the arguments verbatim behind it. Hidden: in a session of its own, without a terminal,
// standard streams on /dev/null, no other descriptor inherited, default signal handling and
// no blocked signals; the environment is this process's. Errors: ERROR_FILE_NOT_FOUND (2)
// for a missing program, ERROR_PATH_NOT_FOUND (3), ERROR_ACCESS_DENIED (5) when it is not
// executable, ERROR_BAD_EXE_FORMAT (193), ERROR_INVALID_PARAMETER (87) for an empty path.
ProcessStart StartHiddenProcess(const std::string &program,
                                const std::vector<std::string> &arguments = {});

}  // namespace platform
