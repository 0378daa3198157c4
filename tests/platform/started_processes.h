// Processes a test starts: every one still running is killed and reaped at the end.
#pragma once

#include "platform/process_start.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <deque>
#include <string>
#include <vector>

class StartedProcesses {
 public:
  StartedProcesses() = default;
  StartedProcesses(const StartedProcesses &) = delete;
  StartedProcesses &operator=(const StartedProcesses &) = delete;
  ~StartedProcesses() {
    for (auto &process : processes_) {
      process.Signal(SIGKILL);
      process.Wait(std::chrono::seconds(10));
    }
  }

  // Starts the program; the error of a failed start is returned and nothing kept.
  DWORD Start(const std::string &program, const std::vector<std::string> &arguments,
              platform::ProcessHandle **started = nullptr) {
    auto start = platform::StartHiddenProcess(program, arguments);
    if (start.error == ERROR_SUCCESS) {
      processes_.push_back(std::move(start.process));
      if (started != nullptr) *started = &processes_.back();
    }
    return start.error;
  }

  // The state letter of /proc/<pid>/stat, '?' when there is none.
  // Read with read(2): a process reaped while its file is read makes the read fail with
  // ESRCH, which a stream would throw.
  static char StateOf(pid_t pid) {
    std::string stat;
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buffer[1024];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) stat.assign(buffer, static_cast<std::size_t>(n));
      ::close(fd);
    }
    const auto close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
  }

 private:
  std::deque<platform::ProcessHandle> processes_;  // keeps handed-out pointers valid
};
