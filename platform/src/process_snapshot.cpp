#include "platform/process_snapshot.h"

#include "file_io.h"
#include "path_parts.h"
#include "root_identity.h"

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

// A process's stat or command line is far shorter.
constexpr std::size_t kProcFileCap = 1 << 20;

using ProcFolder = std::unique_ptr<DIR, int (*)(DIR *)>;

std::optional<std::string> ReadProcFile(const std::string &path) {
  try {
    return detail::ReadFileIfExists(path, kProcFileCap);
  } catch (const std::system_error &) {
    return std::nullopt;  // another user's process, or one that just ended
  }
}

std::optional<std::string> ReadLink(const std::string &path) {
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// The state letter follows the command name, which may itself hold ')' and blanks.
bool HasEnded(const std::string &procFolder) {
  const auto stat = ReadProcFile(procFolder + "/stat");
  if (!stat) return true;
  const auto close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return true;
  const char state = (*stat)[close + 2];
  return state == 'Z' || state == 'X';
}

std::optional<std::string> ExeFileName(const std::string &procFolder) {
  auto target = ReadLink(procFolder + "/exe");
  if (!target) return std::nullopt;
  // A program replaced on disk while it runs still counts under its name.
  static constexpr std::string_view kDeleted = " (deleted)";
  if (target->size() > kDeleted.size() &&
      target->compare(target->size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0) {
    target->resize(target->size() - kDeleted.size());
  }
  return detail::NameOf(*target);
}

std::string EnvironmentValue(const std::string &environment, const std::string &name) {
  const std::string prefix = name + "=";
  for (std::size_t start = 0; start < environment.size();) {
    auto end = environment.find('\0', start);
    if (end == std::string::npos) end = environment.size();
    if (environment.compare(start, prefix.size(), prefix) == 0) {
      return environment.substr(start + prefix.size(), end - start - prefix.size());
    }
    start = end + 1;
  }
  return {};
}

// A process that has just been started shows an empty environment until its exec has laid out
// the new stack (its starter already runs again by then); look again before taking it as empty.
std::optional<std::string> ReadEnvironment(const std::string &procFolder) {
  constexpr int kLooks = 50;
  for (int look = 1;; ++look) {
    auto environment = ReadProcFile(procFolder + "/environ");
    if (!environment || !environment->empty() || look == kLooks) return environment;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The process's system root as SystemRoot() would give it inside that process.
std::optional<std::string> ProcessRoot(const std::string &procFolder) {
  const auto environment = ReadEnvironment(procFolder);
  const auto cwd = ReadLink(procFolder + "/cwd");
  if (!environment || !cwd) return std::nullopt;
  auto root = EnvironmentValue(*environment, "VELDA_SYSTEM_ROOT");
  if (root.empty()) {
    const auto home = EnvironmentValue(*environment, "HOME");
    if (home.empty()) return std::nullopt;
    root = home + "/.local/share/velda";
  }
  return detail::CanonicalRoot(root, *cwd);
}

bool IsProcessId(const char *name) {
  if (*name == '\0') return false;
  for (const char *c = name; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<ProcessEntry> TakeProcessSnapshot() {
  const auto machine = detail::CanonicalSystemRoot();
  const pid_t self = ::getpid();
  ProcFolder proc(::opendir("/proc"), &::closedir);
  if (!proc) throw std::system_error(errno, std::generic_category(), "cannot read /proc");

  std::vector<ProcessEntry> processes;
  while (const dirent *entry = ::readdir(proc.get())) {
    if (!IsProcessId(entry->d_name)) continue;
    const std::string folder = std::string("/proc/") + entry->d_name;
    if (HasEnded(folder)) continue;
    auto name = ExeFileName(folder);
    if (!name) continue;
    const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    // /proc shows the environment a process started with; this one may have changed its own.
    if (pid != self) {
      const auto root = ProcessRoot(folder);
      if (!root || *root != machine) continue;
    }
    processes.push_back({pid, std::move(*name)});
  }
  return processes;
}

}  // namespace platform
