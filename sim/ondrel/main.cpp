// The certificate-propagation program of the simulated machine. It owns the shared flag
// word "KVSNFLAG" for its life, follows what the word's high half tells it, and records
// every step in its journal; it installs nothing.
#include "flag_watch.h"
#include "instance_lock.h"
#include "journal.h"

#include "platform/shared_memory.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

constexpr const char kFlagName[] = "KVSNFLAG";
constexpr const char kKeepOnUnplug[] = "NREMOVE";

std::string Pid() { return "pid=" + std::to_string(::getpid()); }

std::string StartLine(const std::vector<std::string> &arguments) {
  std::string line = "start " + Pid() + " args=" + std::to_string(arguments.size());
  for (const auto &argument : arguments) line += " [" + argument + "]";
  return line;
}

int Run(const std::vector<std::string> &arguments, const sigset_t &stopSignals) {
  ondrel::Journal journal(ondrel::JournalPath());
  journal.Write(StartLine(arguments));

  ondrel::InstanceLock lock;
  if (!lock.TryAcquire(ondrel::InstanceLockPath())) {
    journal.Write("refused " + Pid() + " another instance runs");
    return 1;
  }
  // Holding the lock, any flag word left is a killed instance's.
  platform::RemoveSharedMemory(kFlagName);
  auto created = platform::CreateSharedMemory(kFlagName, sizeof(std::uint32_t));
  auto mapped = created.error == ERROR_SUCCESS
                    ? platform::MapSharedMemory(created.memory, sizeof(std::uint32_t))
                    : platform::SharedMemoryMapping{};
  if (created.error != ERROR_SUCCESS || mapped.error != ERROR_SUCCESS) {
    const auto error = created.error != ERROR_SUCCESS ? created.error : mapped.error;
    journal.Write("failed " + Pid() + " flag word error=" + std::to_string(error));
    return 1;
  }

  const bool removeOnUnplug =
      std::find(arguments.begin(), arguments.end(), kKeepOnUnplug) == arguments.end();
  journal.Write("ready " + Pid() + " remove-on-unplug=" + (removeOnUnplug ? "yes" : "no"));

  const auto end = ondrel::WatchFlagWord(static_cast<const std::uint32_t *>(mapped.view.Data()),
                                         stopSignals, journal);
  // The word goes before the journal says so, so that a reader of "exit" finds it gone.
  mapped.view.Unmap();
  created.memory.Close();
  journal.Write("exit " + Pid() + " reason=" + end.reason);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // Blocked before anything else, so that a stop request never kills the program with the
  // flag word still in place.
  const sigset_t stopSignals = ondrel::StopSignals();
  ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  try {
    return Run(std::vector<std::string>(argv + 1, argv + argc), stopSignals);
  } catch (const std::exception &error) {
    std::fprintf(stderr, "Ondrel: %s\n", error.what());
    return 1;
  }
}
