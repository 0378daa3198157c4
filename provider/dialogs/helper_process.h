// A helper program started from an argument vector (never a shell), talking over a socket
// pair on its standard input and output. Ending it closes the socket and reaps the child,
// killing it when it does not exit in time.
#pragma once

#include "dialog_protocol.h"

#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace velstor {

class HelperProcess {
 public:
  // Null when the program cannot be started.
  static std::unique_ptr<HelperProcess> Start(const std::vector<std::string> &arguments);
  ~HelperProcess();
  HelperProcess(const HelperProcess &) = delete;
  HelperProcess &operator=(const HelperProcess &) = delete;

  protocol::LineChannel &Channel() { return channel_; }

 private:
  HelperProcess(pid_t pid, int socket);

  pid_t pid_;
  int socket_;
  protocol::LineChannel channel_;
};

}  // namespace velstor
