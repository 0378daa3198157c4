/*
 * Runs a helper program with one end of a socket pair as its standard input and output, and keeps
 * the other end for the LineChannel. Destruction shuts the socket down, which the child sees as
 * end of input, and then waits for it to exit before resorting to SIGKILL.
 */
#include "helper_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace velstor {
namespace {

constexpr auto kExitWait = std::chrono::seconds(3);

// The child's end of the socket pair becomes its standard input and output.
pid_t Spawn(const std::vector<std::string> &arguments, int childSocket)
{
  // The pointers borrow the strings of `arguments`, which outlive the call; the list must end in a
  // null pointer.
  std::vector<char *> argv;
  for (const std::string &argument : arguments) argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // The duplicates lose the close-on-exec flag, so they survive into the program while the
  // original sockets, made with SOCK_CLOEXEC, close.
  posix_spawn_file_actions_adddup2(&actions, childSocket, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childSocket, STDOUT_FILENO);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool Reaped(pid_t pid)
{
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(pid, &status, WNOHANG);
  } while (done < 0 && errno == EINTR);
  return done != 0;   // reaped, or not our child any more (ECHILD)
}

}  // namespace

std::unique_ptr<HelperProcess> HelperProcess::Start(const std::vector<std::string> &arguments)
{
  if (arguments.empty()) return nullptr;
  int sockets[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return nullptr;
  // The parent gives up the child's end right after this. If it kept a copy, it would not see end
  // of stream when the child exits.
  const pid_t pid = Spawn(arguments, sockets[1]);
  ::close(sockets[1]);
  if (pid < 0) {
    ::close(sockets[0]);
    return nullptr;
  }
  return std::unique_ptr<HelperProcess>(new HelperProcess(pid, sockets[0]));
}

HelperProcess::HelperProcess(pid_t pid, int socket) : pid_(pid), socket_(socket), channel_(socket, socket) {}

HelperProcess::~HelperProcess()
{
  ::shutdown(socket_, SHUT_RDWR);
  ::close(socket_);
  // Checked every 10 ms, so at most about 300 rounds; a steady clock is unaffected by changes of
  // the system time.
  const auto deadline = std::chrono::steady_clock::now() + kExitWait;
  while (!Reaped(pid_)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace velstor
