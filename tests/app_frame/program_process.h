// The real program TAVLEN as a process of its own, and its windows on the X display.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace guitest {

class ProgramProcess {
 public:
  // Starts `program` with VELDA_SYSTEM_ROOT set to `root`.
  ProgramProcess(const std::string &program, const std::string &root);
  ~ProgramProcess();   // kills what still runs
  ProgramProcess(const ProgramProcess &) = delete;
  ProgramProcess &operator=(const ProgramProcess &) = delete;

  bool IsRunning();
  // The exit status, once it has ended within the timeout.
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  // Waits for a shown top-level window of this process with that title; false on timeout.
  bool WaitForWindow(const std::string &title, std::chrono::milliseconds timeout);
  // Asks the process's shown windows with that title to close, as their close box does.
  bool CloseWindow(const std::string &title);

 private:
  pid_t m_pid = -1;
  std::optional<int> m_status;
};

// Without a desktop the display has no notification area, and a window must not hide into
// one: this owns the tray's selection for as long as it lives, unless a real tray does.
class NotificationArea {
 public:
  NotificationArea();
  ~NotificationArea();
  NotificationArea(const NotificationArea &) = delete;
  NotificationArea &operator=(const NotificationArea &) = delete;

 private:
  void *m_display = nullptr;   // the X connection
  unsigned long m_window = 0;  // the selection's owner
};

}  // namespace guitest
