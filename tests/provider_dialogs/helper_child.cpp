/*
 * Finds a running child of this process by scanning the entries of /proc, and can repeat that scan
 * until a deadline.
 */
#include "helper_child.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

pid_t HelperChild()
{
  DIR *proc = ::opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (dirent *entry = ::readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    // atoi gives 0 for entries that are not process numbers.
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name may itself contain parentheses, so the last one ends it; the state and the parent's
    // pid follow after one space.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos || line.find("(VelstorDialog)") == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    // A zombie keeps its entry until it is reaped, so it must not count as running.
    if (parent == ::getpid() && state != 'Z') found = pid;
  }
  ::closedir(proc);
  return found;
}

pid_t WaitForHelperChild(int seconds)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const pid_t pid = HelperChild();
    if (pid || std::chrono::steady_clock::now() >= deadline) return pid;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
