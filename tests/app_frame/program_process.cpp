#include "program_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

extern char **environ;

namespace guitest {
namespace {

using Display_ptr = std::unique_ptr<Display, decltype(&XCloseDisplay)>;

// Windows of other processes come and go while they are looked at; the default handler
// would end this process for a window that vanished.
int IgnoreXError(Display *, XErrorEvent *) { return 0; }

Display_ptr OpenDisplay() {
  // The handler applies to the whole process and not to one connection, so it stays in force after
  // the display is closed.
  XSetErrorHandler(&IgnoreXError);
  Display_ptr display(XOpenDisplay(nullptr), &XCloseDisplay);
  if (!display) throw std::runtime_error("no X display");
  return display;
}

std::optional<unsigned long> WindowPid(Display *display, Window window) {
  // True means that the atom is only looked up, not created. If no client has ever used the name,
  // no window can carry the property.
  const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
  if (pidAtom == None) return std::nullopt;
  Atom type;
  int format;
  unsigned long count, remaining;
  unsigned char *data = nullptr;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) != Success || !data) {
    return std::nullopt;
  }
  std::optional<unsigned long> pid;
  // Xlib delivers 32-bit property values as an array of long, which is 8 bytes wide on 64-bit
  // systems, so the value is read as unsigned long and not as a 32-bit integer.
  if (count == 1 && format == 32) pid = *reinterpret_cast<unsigned long *>(data);
  XFree(data);
  return pid;
}

std::string WindowTitle(Display *display, Window window) {
  char *name = nullptr;
  std::string title;
  if (XFetchName(display, window, &name) && name) title = name;
  if (name) XFree(name);
  return title;
}

bool IsOnScreen(Display *display, Window window) {
  XWindowAttributes attributes;
  // IsViewable requires the window and all its ancestors to be mapped. A window that vanished
  // makes the call return zero and counts as not shown.
  return XGetWindowAttributes(display, window, &attributes) &&
         attributes.map_state == IsViewable;
}

// Every top-level window of the process with that title that is on the screen.
std::vector<Window> ShownWindows(Display *display, pid_t pid, const std::string &title) {
  std::vector<Window> found;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    const Window window = children[i];
    // A window without a process id yields an empty optional, which never equals the pid, so it is
    // passed over.
    if (WindowPid(display, window) == static_cast<unsigned long>(pid) &&
        WindowTitle(display, window) == title && IsOnScreen(display, window)) {
      found.push_back(window);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

ProgramProcess::ProgramProcess(const std::string &program, const std::string &root) {
  std::vector<std::string> environment;
  for (char **entry = environ; *entry; ++entry) {
    // An inherited value is left out, so that the new one is the only entry of that name. The 18
    // characters include the equals sign, which keeps longer names with the same start.
    if (std::strncmp(*entry, "VELDA_SYSTEM_ROOT=", 18) != 0) environment.emplace_back(*entry);
  }
  environment.push_back("VELDA_SYSTEM_ROOT=" + root);
  std::vector<char *> envp;
  // The pointers lead into the strings of `environment`, so that vector must not change between
  // here and the spawn.
  for (std::string &entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string path = program;
  char *argv[] = {path.data(), nullptr};
  // Its output goes nowhere: a program left running must not hold the test's output open.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const int result = posix_spawn(&m_pid, path.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself. Throwing from the constructor also means that the
  // destructor does not run, so no process is killed for a failed start.
  if (result != 0) throw std::runtime_error("cannot start " + program);
}

// A program still running is killed outright, then waited for so that it does not remain as a
// zombie.
ProgramProcess::~ProgramProcess() {
  if (IsRunning()) {
    ::kill(m_pid, SIGKILL);
    WaitForExit(std::chrono::seconds(5));
  }
}

bool ProgramProcess::IsRunning() {
  // An exited child can be collected only once; a later waitpid would fail, so the stored status
  // answers from then on.
  if (m_status) return false;
  int status = 0;
  if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
  return !m_status;
}

std::optional<int> ProgramProcess::WaitForExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (IsRunning() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Empty when the program is still running after the timeout. Otherwise this is the raw wait
  // status, to be read with WIFEXITED and WEXITSTATUS.
  return m_status;
}

bool ProgramProcess::WaitForWindow(const std::string &title, std::chrono::milliseconds timeout) {
  Display_ptr display = OpenDisplay();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!ShownWindows(display.get(), m_pid, title).empty()) return true;
    // A program that has ended can show no more windows, so the wait stops early instead of using
    // up the timeout.
    if (!IsRunning()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Asks the program to close its windows as a window manager would, so its normal close handling
// runs. It returns once the requests are sent; true means that a window was found, not that it has
// closed.
bool ProgramProcess::CloseWindow(const std::string &title) {
  Display_ptr display = OpenDisplay();
  const std::vector<Window> windows = ShownWindows(display.get(), m_pid, title);
  const Atom protocols = XInternAtom(display.get(), "WM_PROTOCOLS", False);
  const Atom deleteWindow = XInternAtom(display.get(), "WM_DELETE_WINDOW", False);
  for (Window window : windows) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    // Format 32 selects the `l` array of the message, where the first item names the protocol and
    // the second is the time.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display.get(), window, False, NoEventMask, &event);
  }
  XFlush(display.get());
  return !windows.empty();
}

NotificationArea::NotificationArea() {
  Display *display = XOpenDisplay(nullptr);
  m_display = display;
  if (!display) return;
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
  const Atom selection = XInternAtom(display, name.c_str(), False);
  if (XGetSelectionOwner(display, selection) != None) return;
  m_window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(display, selection, m_window, CurrentTime);
  XSync(display, False);
}

NotificationArea::~NotificationArea() {
  auto *display = static_cast<Display *>(m_display);
  if (!display) return;
  if (m_window) XDestroyWindow(display, m_window);
  XCloseDisplay(display);
}

}  // namespace guitest
