/*
 * Starts real system programs and checks what reaches them, what comes back through their handles
 * and what is left of them afterwards. Most tests start through the fixture's started_, while
 * those on failed starts and on closing call StartHiddenProcess directly and look at the result it
 * returns. The state of a process is read from outside the handle, by kill with signal 0, /proc or
 * StateOf, so the handle's own account is checked against the system's. What happens at an unknown
 * moment is polled for about ten seconds, 2000 rounds of 5 ms.
 */
#include "platform/process_start.h"
#include "platform/unique_fd.h"

#include "started_processes.h"
#include "system_root_fixture.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::string LinkTarget(const std::string &path) {
  std::error_code error;
  // A link that cannot be read gives an empty string instead of an exception, so the comparison
  // fails with both values shown.
  return std::filesystem::read_symlink(path, error).string();
}

class ProcessStartTest : public SystemRootTest {
 protected:
  StartedProcesses started_;
};

TEST_F(ProcessStartTest, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // Each argument names a file for touch; a shell would split, unquote or expand them.
  const std::vector<std::string> names = {
      "with blanks  inside", "\"double\" and 'single' quotes", "$HOME;echo x|y", "*", "back\\slash"};
  std::vector<std::string> arguments;
  for (const auto &name : names) arguments.push_back(PathInRoot(name));

  platform::ProcessHandle *touch = nullptr;
  ASSERT_EQ(started_.Start("/usr/bin/touch", arguments, &touch), ERROR_SUCCESS);
  ASSERT_EQ(touch->Wait(10s), 0);

  std::vector<std::string> created;
  // The whole root is listed, not just the expected names, so an argument that was split or
  // expanded into an extra file there shows up too.
  for (const auto &entry : std::filesystem::directory_iterator(root_)) {
    created.push_back(entry.path().filename().string());
  }
  // A directory iterator has no defined order, so both lists are sorted before they are compared.
  std::sort(created.begin(), created.end());
  auto expected = names;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(created, expected);
}

TEST_F(ProcessStartTest, ExitCodesAndSignalsComeBackThroughWait) {
  platform::ProcessHandle *success = nullptr;
  platform::ProcessHandle *failure = nullptr;
  platform::ProcessHandle *sleeper = nullptr;
  ASSERT_EQ(started_.Start("/bin/true", {}, &success), ERROR_SUCCESS);
  ASSERT_EQ(started_.Start("/bin/false", {}, &failure), ERROR_SUCCESS);
  ASSERT_EQ(started_.Start("/bin/sleep", {"30"}, &sleeper), ERROR_SUCCESS);

  EXPECT_EQ(success->Wait(10s), 0);
  EXPECT_EQ(failure->Wait(10s), 1);
  EXPECT_EQ(sleeper->Wait(50ms), std::nullopt) << "still running";
  ASSERT_TRUE(sleeper->Signal(SIGKILL));
  // A process ended by a signal reports 128 plus its number, so SIGKILL, 9, gives 137.
  EXPECT_EQ(sleeper->Wait(10s), 128 + SIGKILL);
  EXPECT_EQ(sleeper->ExitCode(), 128 + SIGKILL);
  EXPECT_FALSE(sleeper->Signal(SIGTERM)) << "a reaped process is never signalled";
}

// A handle whose process is gone, or whose id now names a process that is not this one's
// child, must never signal: the stand-in here is a grandchild, which kill would reach.
TEST_F(ProcessStartTest, AHandleThatWaitedToTheEndNeverSignalsTheProcessItsIdNames) {
  const std::string pidFile = PathInRoot("grandchild");
  platform::ProcessHandle *shell = nullptr;
  // The argument after the script becomes $0, which passes the path without quoting it into the
  // script. The final wait keeps the shell alive as the parent that reaps the sleep.
  ASSERT_EQ(started_.Start("/bin/sh", {"-c", "sleep 30 & echo $! > \"$0\"; wait", pidFile}, &shell),
            ERROR_SUCCESS);
  pid_t grandchild = 0;
  for (int i = 0; i < 2000 && grandchild <= 0; ++i) {
    // The file may not exist yet or still be empty, as the shell creates it before echo writes;
    // grandchild then stays 0 and the loop tries again.
    std::ifstream(pidFile) >> grandchild;
    if (grandchild <= 0) std::this_thread::sleep_for(5ms);
  }
  ASSERT_GT(grandchild, 0);

  platform::ProcessHandle stranger(grandchild);
  EXPECT_TRUE(stranger.Wait(10s).has_value()) << "not a child: nothing is left to wait for";
  EXPECT_FALSE(stranger.Signal(SIGKILL));
  // Gives a signal sent by mistake time to take effect before the checks.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(::kill(grandchild, 0), 0) << "the process the id names must live on";
  // A killed but unreaped process still answers kill with signal 0, so its state is checked as
  // well.
  EXPECT_NE(StartedProcesses::StateOf(grandchild), 'Z');

  stranger.Close();
  ::kill(grandchild, SIGKILL);   // its shell reaps it and then ends
  EXPECT_TRUE(shell->Wait(10s).has_value());
}

TEST_F(ProcessStartTest, FailedStartsGiveWin32Codes) {
  WriteText("plain.txt", "not a program\n");
  ASSERT_EQ(::chmod(PathInRoot("plain.txt").c_str(), 0644), 0);
  // The literal is split because E is a hexadecimal digit and would otherwise be read as part of
  // the \x7f escape.
  WriteText("garbage", "\x7f" "ELF but not really");
  // The file is executable, so the start fails on its content; plain.txt has no execute bit and
  // fails before its content matters, even for root.
  ASSERT_EQ(::chmod(PathInRoot("garbage").c_str(), 0755), 0);

  const struct {
    std::string program;
    DWORD error;
  } cases[] = {
      {PathInRoot("missing"), ERROR_FILE_NOT_FOUND},
      {PathInRoot("no-folder/missing"), ERROR_FILE_NOT_FOUND},
      {PathInRoot("plain.txt/missing"), ERROR_PATH_NOT_FOUND},
      {PathInRoot("plain.txt"), ERROR_ACCESS_DENIED},
      {PathInRoot("garbage"), ERROR_BAD_EXE_FORMAT},
      {"", ERROR_INVALID_PARAMETER},
      {"sleep", ERROR_FILE_NOT_FOUND},  // a bare name is not looked up in PATH
  };
  for (const auto &c : cases) {
    auto start = platform::StartHiddenProcess(c.program, {"1"});
    EXPECT_EQ(start.error, c.error) << c.program;
    EXPECT_FALSE(start.process.IsOpen()) << c.program;
  }
}

TEST_F(ProcessStartTest, StartsHiddenInASessionOfItsOwnWithNothingInherited) {
  platform::UniqueFd inheritable(::open("/dev/zero", O_RDONLY));  // deliberately without CLOEXEC
  ASSERT_TRUE(inheritable);
  // A blocked SIGTERM in the starter must not keep the child from ending on it.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigset_t previous;
  // A signal mask survives both fork and exec, so without a reset in the start the sleeper would
  // inherit the block and outlive the SIGTERM below.
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &term, &previous), 0);
  platform::ProcessHandle *sleeper = nullptr;
  const auto error = started_.Start("/bin/sleep", {"30"}, &sleeper);
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Checked only after the old mask is back, as a failed assertion returns at once and would leave
  // SIGTERM blocked for later tests.
  ASSERT_EQ(error, ERROR_SUCCESS);

  const std::string proc = "/proc/" + std::to_string(sleeper->Id());
  for (const char *stream : {"/fd/0", "/fd/1", "/fd/2"}) {
    EXPECT_EQ(LinkTarget(proc + stream), "/dev/null") << stream;
  }
  EXPECT_FALSE(std::filesystem::exists(proc + "/fd/" + std::to_string(inheritable.Get())));
  // A process whose session id equals its own id leads that session.
  EXPECT_EQ(::getsid(sleeper->Id()), sleeper->Id());

  ASSERT_TRUE(sleeper->Signal(SIGTERM));
  EXPECT_EQ(sleeper->Wait(10s), 128 + SIGTERM);
}

TEST_F(ProcessStartTest, ClosingTheHandleLeavesTheProcessRunning) {
  auto start = platform::StartHiddenProcess("/bin/sleep", {"30"});
  ASSERT_EQ(start.error, ERROR_SUCCESS);
  const pid_t pid = start.process.Id();
  platform::ProcessHandle moved = std::move(start.process);
  EXPECT_FALSE(start.process.IsOpen());
  moved.Close();
  EXPECT_FALSE(moved.IsOpen());

  EXPECT_EQ(::kill(pid, 0), 0) << "closing must not end the process";
  // When it ends later, nobody holds a handle, yet it does not stay a zombie.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // An unreaped process would stay at 'Z' until the loop gives up, so reaching '?' shows that it
  // was reaped without a handle.
  for (int i = 0; i < 2000 && StartedProcesses::StateOf(pid) != '?'; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(StartedProcesses::StateOf(pid), '?');
}

TEST_F(ProcessStartTest, ClosingReapsAnEndedProcess) {
  auto start = platform::StartHiddenProcess("/bin/true");
  ASSERT_EQ(start.error, ERROR_SUCCESS);
  const pid_t pid = start.process.Id();
  // Ended but unreaped, it is a zombie until the handle is closed.
  for (int i = 0; i < 2000 && StartedProcesses::StateOf(pid) != 'Z'; ++i) std::this_thread::sleep_for(5ms);
  // Seeing the zombie first proves that nothing else reaped it, so its disappearance is the work
  // of Close.
  ASSERT_EQ(StartedProcesses::StateOf(pid), 'Z');
  start.process.Close();
  // There is no polling here: the process must be reaped by the time Close returns.
  EXPECT_EQ(StartedProcesses::StateOf(pid), '?');
}

}  // namespace
