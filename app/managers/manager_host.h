// What an object manager needs of the window that opens it: the parent window and the pause
// and resume of the slot polling. The main window implements it; the managers never touch
// the poller themselves, so one lock and one gate serve every caller.
#pragma once

class wxWindow;

class ManagerHost {
 public:
  virtual ~ManagerHost() = default;
  virtual wxWindow *HostWindow() = 0;
  // Idempotent; returns once the poller is out of the module. Callable from any thread.
  virtual void PausePoll() = 0;
  virtual void ResumePoll() = 0;
};
