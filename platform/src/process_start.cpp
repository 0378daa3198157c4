/*
 * Starts a child process detached from the terminal and follows it by pid until its exit code is
 * collected. StartHiddenProcess prepares a SpawnSetup, spawns with it and puts the pid into a
 * ProcessHandle, which from then on has the duty to reap the child. Wait and Close both go through
 * Reap, which keeps the code in exitCode_. Signal checks that field first, since the id of a
 * reaped child may be given to another process.
 */
#include "platform/process_start.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

extern char **environ;

namespace platform {
namespace {

// Wait polls at this interval, because waitpid has no timeout of its own.
constexpr auto kWaitStep = std::chrono::milliseconds(5);

// Folds a wait status into one number as a shell does: exit(3) gives 3, death by SIGKILL (9) gives
// 137.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The spawn attributes and file actions, destroyed on every path.
class SpawnSetup {
 public:
  SpawnSetup() {
    initError_ = ::posix_spawnattr_init(&attributes_);
    if (initError_ == 0) {
      initError_ = ::posix_spawn_file_actions_init(&actions_);
      // The destructor skips both objects once initError_ is set, so the one that did succeed is
      // undone here.
      if (initError_ != 0) ::posix_spawnattr_destroy(&attributes_);
    }
  }
  ~SpawnSetup() {
    if (initError_ != 0) return;
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnSetup(const SpawnSetup &) = delete;
  SpawnSetup &operator=(const SpawnSetup &) = delete;

  // Hidden: own session, clean signal state, streams on /dev/null, nothing else inherited.
  int PrepareHidden() {
    if (initError_ != 0) return initError_;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = ::posix_spawnattr_setflags(
        &attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Blocked and ignored signals survive an exec, so without this mask and the default set below
    // the child would inherit the caller's. Both count only with their flags set above.
    if (error == 0) error = ::posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = ::posix_spawnattr_setsigdefault(&attributes_, &all);
    if (error == 0) error = ::posix_spawn_file_actions_addopen(&actions_, 0, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = ::posix_spawn_file_actions_addopen(&actions_, 1, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they are added: 1 must already be /dev/null when 2 becomes its
    // copy.
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions_, 1, 2);
    if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return error;
  }

  const posix_spawnattr_t *Attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t *Actions() const { return &actions_; }

 private:
  int initError_ = 0;
  posix_spawnattr_t attributes_{};
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exitCode_(std::exchange(other.exitCode_, std::nullopt)) {}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept {
  if (this != &other) {
    // The child held so far is let go first; overwriting its pid would leave nobody to reap it.
    Close();
    pid_ = std::exchange(other.pid_, -1);
    exitCode_ = std::exchange(other.exitCode_, std::nullopt);
  }
  return *this;
}

bool ProcessHandle::Reap(bool block) {
  // A child can be reaped only once, so later calls must answer from the stored code and not ask
  // waitpid again.
  if (exitCode_) return true;
  int status = 0;
  pid_t result;
  do {
    result = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result == 0) return false;
  // ECHILD: reaped elsewhere; the process has ended all the same, its code is unknown.
  exitCode_ = result > 0 ? ExitCodeOf(status) : -1;
  return true;
}

std::optional<int> ProcessHandle::Wait(std::chrono::milliseconds timeout) {
  if (!IsOpen()) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The check comes before the deadline test, so a timeout of zero still notices a child that has
  // ended.
  while (!Reap(false)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return std::nullopt;
    // The last sleep is cut to the time left: 12 ms is slept as about 5, 5 and 2.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kWaitStep, deadline - now));
  }
  return exitCode_;
}

bool ProcessHandle::Signal(int signalNumber) {
  // An unreaped child keeps its id, so the signal cannot reach a stranger.
  if (!IsOpen() || exitCode_) return false;
  return ::kill(pid_, signalNumber) == 0;
}

void ProcessHandle::Close() {
  if (!IsOpen()) return;
  // Closing does not stop a running child; it only gives up the handle.
  if (!Reap(false)) {
    // Nobody waits for it any more: a waiter of its own reaps it when it ends, so it never
    // lingers as a zombie.
    std::thread([pid = pid_] {
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  pid_ = -1;
  exitCode_.reset();
}

ProcessStart StartHiddenProcess(const std::string &program, const std::vector<std::string> &arguments) {
  ProcessStart start;
  if (program.empty()) {
    start.error = ERROR_INVALID_PARAMETER;
    return start;
  }
  // The pointers borrow the text of program and arguments, so both must stay unchanged until
  // posix_spawn returns. The list starts with the program itself and must end with a null pointer.
  std::vector<char *> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char *>(program.c_str()));
  for (const auto &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  int error = setup.PrepareHidden();
  pid_t pid = -1;
  if (error == 0) {
    // No PATH search takes place: program has to be a path.
    error = ::posix_spawn(&pid, program.c_str(), setup.Actions(), setup.Attributes(), argv.data(), environ);
  }
  // The spawn functions return their error number instead of setting errno.
  if (error != 0) {
    start.error = Win32ErrorFromErrno(error);
    return start;
  }
  start.process = ProcessHandle(pid);
  return start;
}

}  // namespace platform
