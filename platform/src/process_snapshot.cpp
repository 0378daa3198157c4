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

using StatFields = std::vector<std::string>;

// The fields after the command name, which may itself hold ')' and blanks; the first is the
// state letter (field 3 of stat).
std::optional<StatFields> StatFieldsAfterName(const std::string &procFolder) {
  const auto stat = ReadProcFile(procFolder + "/stat");
  if (!stat) return std::nullopt;
  const auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  StatFields fields;
  for (std::size_t start = close + 1; start < stat->size();) {
    start = stat->find_first_not_of(" \n", start);
    if (start == std::string::npos) break;
    auto end = stat->find_first_of(" \n", start);
    if (end == std::string::npos) end = stat->size();
    fields.push_back(stat->substr(start, end - start));
    start = end;
  }
  return fields;
}

bool HasEnded(const StatFields &fields) {
  if (fields.empty() || fields[0].empty()) return true;
  const char state = fields[0][0];
  return state == 'Z' || state == 'X';
}

// Until its exec has laid out the new stack, a just-started process has no environment area
// (stat's env_end, field 51, is 0) and shows an empty environment, while its starter already
// runs again. That can take long on a loaded machine, so wait for the area rather than guess.
bool EnvironmentIsLaidOut(const StatFields &fields) {
  constexpr std::size_t kEnvEndAfterName = 51 - 3;
  if (fields.size() <= kEnvEndAfterName) return true;  // an old kernel
  return fields[kEnvEndAfterName] != "0";
}

std::optional<std::string> ReadEnvironment(const std::string &procFolder, StatFields fields) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!EnvironmentIsLaidOut(fields) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
    auto again = StatFieldsAfterName(procFolder);
    if (!again) return std::nullopt;  // it ended meanwhile
    fields = std::move(*again);
  }
  // The area is filled right after it is placed; an empty read may still be that moment.
  constexpr int kLooks = 50;
  for (int look = 1;; ++look) {
    auto environment = ReadProcFile(procFolder + "/environ");
    if (!environment || !environment->empty() || look == kLooks) return environment;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The process's system root as SystemRoot() would give it inside that process.
std::optional<std::string> ProcessRoot(const std::string &procFolder, const StatFields &fields) {
  const auto environment = ReadEnvironment(procFolder, fields);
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
    const auto fields = StatFieldsAfterName(folder);
    if (!fields || HasEnded(*fields)) continue;
    auto name = ExeFileName(folder);
    if (!name) continue;
    const auto pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
    // /proc shows the environment a process started with; this one may have changed its own.
    if (pid != self) {
      const auto root = ProcessRoot(folder, *fields);
      if (!root || *root != machine) continue;
    }
    processes.push_back({pid, std::move(*name)});
  }
  return processes;
}

}  // namespace platform
