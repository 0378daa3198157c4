/*
 * Gives each test its own directory through VELDA_SYSTEM_ROOT, runs the launcher to its end and
 * learns what happened from the text logs under that directory. The programs the launcher starts
 * are not children of the test, so their process IDs and states are read from devices/ondrel.log,
 * polled for up to ten seconds. Teardown needs the same log to stop them, and therefore does so
 * before it deletes the directory.
 */
#include "launcher_fixture.h"

#include "platform/process_start.h"
#include "settings/settings_paths.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// The condition is tested before the deadline, so one that already holds returns at once. The
// steady clock keeps the limit independent of changes to the system time.
bool WaitUntil(const std::function<bool()> &pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool StartsWith(const std::string &line, const std::string &prefix) {
  // A line shorter than the prefix compares unequal and gives false without throwing.
  return line.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

void LauncherTest::SetUp() {
  const auto pattern = (std::filesystem::temp_directory_path() / "velda-launcher-XXXXXX").string();
  // mkdtemp writes into its argument and needs a terminated buffer; copying the string's
  // characters leaves out the terminator, so it is added by hand.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  ASSERT_NE(::mkdtemp(name.data()), nullptr);
  root_ = name.data();
  ASSERT_EQ(::setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1), 0);
}

void LauncherTest::TearDown() {
  StopStartedOndrels();
  ::unsetenv("VELDA_SYSTEM_ROOT");
  // With an error code the removal reports failure without throwing, so a leftover file does not
  // fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void LauncherTest::StopStartedOndrels() const {
  // SIGTERM lets each one remove its flag word; they are not our children.
  for (const std::string &line : Lines("devices/ondrel.log")) {
    if (!StartsWith(line, "ready pid=")) continue;
    const pid_t pid = static_cast<pid_t>(std::atol(line.c_str() + std::strlen("ready pid=")));
    // atol gives 0 when no number follows, and kill with 0 or a negative value would signal a
    // whole process group, possibly the test's own.
    if (pid <= 0) continue;
    ::kill(pid, SIGTERM);
    // A process that is not a child cannot be waited for, so its exit line in the log is taken as
    // the sign that it ended.
    const std::string exitLine = "exit pid=" + std::to_string(pid);
    if (!WaitUntil([&] {
          for (const auto &l : Lines("devices/ondrel.log")) if (StartsWith(l, exitLine)) return true;
          return false;
        })) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << "Ondrel " << pid << " did not end on SIGTERM";
    }
  }
}

void LauncherTest::WriteConfig(const std::string &bytes) const {
  const std::filesystem::path path = root_ + "/Windows/Temp/TAVLEN/TAVLEN.CFG";
  std::filesystem::create_directories(path.parent_path());
  // Binary mode keeps CR LF and LF as the test wrote them, and the temporary stream closes the
  // file before the launcher runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string LauncherTest::EntryLauncherPath() {
  std::string entry = settings::QuotedLauncherPath();
  // Drops the first and last character: a quoted "/a/b" has six, and four are kept from index 1.
  return entry.substr(1, entry.size() - 2);
}

// An empty optional stands for a launcher that could not be started, so a test comparing the
// result with 0 fails as well.
std::optional<int> LauncherTest::RunLauncher(const std::vector<std::string> &arguments,
                                             std::string program) {
  if (program.empty()) program = EntryLauncherPath();
  auto start = platform::StartHiddenProcess(program, arguments);
  if (start.error != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot start " << program << ": error " << start.error;
    return std::nullopt;
  }
  return start.process.Wait(std::chrono::seconds(10));
}

// The count is the total in the log since the test began, not the number of new starts. A timeout
// is not reported here: the lines found so far come back, and the caller must check their number.
std::vector<std::string> LauncherTest::WaitForStarts(std::size_t count) const {
  std::vector<std::string> starts;
  WaitUntil([&] {
    // Every poll reads the whole log again, so lines from the previous poll must go or they would
    // be counted twice.
    starts.clear();
    for (const auto &line : Lines("devices/ondrel.log")) {
      if (StartsWith(line, "start ")) starts.push_back(line);
    }
    // Each start is followed by its "ready" or "refused" line: the program is settled.
    std::size_t settled = 0;
    for (const auto &line : Lines("devices/ondrel.log")) {
      if (StartsWith(line, "ready ") || StartsWith(line, "refused ")) ++settled;
    }
    return starts.size() >= count && settled >= count;
  });
  return starts;
}

// Relies on the log file not existing at all, so it suits only tests in which no earlier run
// started the program.
bool LauncherTest::NothingStarted() const {
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  return !std::filesystem::exists(root_ + "/devices/ondrel.log");
}

std::vector<std::string> LauncherTest::MessageBoxLines() const { return Lines("messagebox.log"); }

std::vector<std::string> LauncherTest::Lines(const std::string &relative) const {
  std::vector<std::string> lines;
  // A file that does not exist yet gives an empty list, which lets callers poll a log before its
  // first line is written.
  std::ifstream in(root_ + "/" + relative);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}
