#include "platform/process_snapshot.h"

#include "started_processes.h"
#include "system_root_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::optional<std::string> ListedName(pid_t pid) {
  for (const auto &process : platform::TakeProcessSnapshot()) {
    if (process.pid == pid) return process.exeFileName;
  }
  return std::nullopt;
}

// Waits until the child runs `fileName` (its exec has happened).
bool WaitForExec(pid_t pid, const std::string &fileName) {
  for (int i = 0; i < 400; ++i) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (!error && target.filename() == fileName) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A child is listed under its own name only once its exec has replaced the copy of the
// starting process.
std::optional<std::string> ListedNameOnceStarted(pid_t pid, const std::string &expected) {
  std::optional<std::string> name;
  for (int i = 0; i < 400; ++i) {
    name = ListedName(pid);
    if (name == expected) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return name;
}

class ProcessSnapshotTest : public SystemRootTest {
 protected:
  // Starts a sleeping copy of sleep under this file name in the root.
  platform::ProcessHandle *StartSleeper(const std::string &fileName) {
    const auto path = PathInRoot(fileName);
    std::filesystem::copy_file("/bin/sleep", path);
    platform::ProcessHandle *process = nullptr;
    EXPECT_EQ(started_.Start(path, {"30"}, &process), ERROR_SUCCESS);
    return process;
  }

  // Starts sleep with VELDA_SYSTEM_ROOT set to root for the child only.
  platform::ProcessHandle *StartSleeperWithRoot(const std::string &root) {
    ::setenv("VELDA_SYSTEM_ROOT", root.c_str(), 1);
    platform::ProcessHandle *process = nullptr;
    EXPECT_EQ(started_.Start("/bin/sleep", {"30"}, &process), ERROR_SUCCESS);
    ::setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1);
    return process;
  }

  StartedProcesses started_;
};

TEST_F(ProcessSnapshotTest, ListsTheExecutablesFileNameAndOnlyProcessesThatRun) {
  auto *named = StartSleeper("Long Program Name Beyond Fifteen");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(ListedNameOnceStarted(named->Id(), "Long Program Name Beyond Fifteen"),
            "Long Program Name Beyond Fifteen");
  EXPECT_EQ(ListedName(::getpid()), std::filesystem::path(::program_invocation_name).filename().string());

  // Ended but not reaped: a zombie is no running process.
  ASSERT_TRUE(named->Signal(SIGKILL));
  for (int i = 0; i < 2000 && StartedProcesses::StateOf(named->Id()) != 'Z'; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(StartedProcesses::StateOf(named->Id()), 'Z');
  EXPECT_EQ(ListedName(named->Id()), std::nullopt);
}

TEST_F(ProcessSnapshotTest, AProgramDeletedWhileRunningKeepsItsName) {
  auto *sleeper = StartSleeper("replaced");
  ASSERT_NE(sleeper, nullptr);
  ASSERT_EQ(ListedNameOnceStarted(sleeper->Id(), "replaced"), "replaced");
  std::filesystem::remove(PathInRoot("replaced"));
  EXPECT_EQ(ListedName(sleeper->Id()), "replaced");
}

TEST_F(ProcessSnapshotTest, TheMachineIsTheSystemRoot) {
  std::filesystem::create_directories(PathInRoot("other"));
  std::filesystem::create_directory_symlink(root_, PathInRoot("link"));
  auto *otherRoot = StartSleeperWithRoot(PathInRoot("other"));
  auto *sameThroughLink = StartSleeperWithRoot(PathInRoot("link") + "//");
  ASSERT_NE(otherRoot, nullptr);
  ASSERT_NE(sameThroughLink, nullptr);
  ASSERT_TRUE(WaitForExec(otherRoot->Id(), "sleep"));
  ASSERT_TRUE(WaitForExec(sameThroughLink->Id(), "sleep"));

  EXPECT_EQ(ListedName(otherRoot->Id()), std::nullopt);
  EXPECT_EQ(ListedName(sameThroughLink->Id()), "sleep");

  // Seen from the other root, it is the other way round.
  ::setenv("VELDA_SYSTEM_ROOT", PathInRoot("other").c_str(), 1);
  EXPECT_EQ(ListedName(otherRoot->Id()), "sleep");
  EXPECT_EQ(ListedName(sameThroughLink->Id()), std::nullopt);
}

}  // namespace

// Right after its start returns, a child's environment is still being laid out by its exec;
// the snapshot must not take it for a process of no system root.
TEST_F(ProcessSnapshotTest, AChildIsListedAsSoonAsItsStartReturns) {
  const auto path = PathInRoot("JustStarted");
  std::filesystem::copy_file("/bin/sleep", path);
  for (int round = 0; round < 100; ++round) {
    platform::ProcessHandle *process = nullptr;
    ASSERT_EQ(started_.Start(path, {"30"}, &process), ERROR_SUCCESS);
    EXPECT_EQ(ListedName(process->Id()), "JustStarted") << "round " << round;
    process->Signal(SIGKILL);
    process->Wait(std::chrono::seconds(10));
  }
}
