// The login with the real PIN window of the helper program (label gui: run under
// xvfb-run): a helper that dies, and no PIN left in the provider's memory once the dialog
// has ended.
#include "login_fixture.h"

#include "helper_child.h"
#include "dialogs/dialog_hooks.h"
#include "memory_scan.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <future>

namespace ksptest {
namespace {

// The PIN of these tests, never held whole by this process: its digits are set on the
// token by a child process and typed key by key. The needles below are shifted so that the
// scan does not find itself.
constexpr char kDigits[] = {'7', '3', '9', '1', '6', '2', '4', '8'};
constexpr std::size_t kPinLength = sizeof kDigits;
constexpr unsigned char kShift = 0x5A;

class WindowLogin : public LoginTest {
 protected:
  void SetUp() override {
    LoginTest::SetUp();
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
    reinterpret_cast<VelstorUseWindowDialogsFn>(provider_.Symbol("VelstorUseWindowDialogs"))();
  }

  std::future<SECURITY_STATUS> LoginInBackground() {
    return std::async(std::launch::async, [this] { return login_(handle_, 0); });
  }

  // The token's User PIN becomes kDigits, set by a child process.
  void SetPinInChild() {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ChangeUserPinElsewhere(std::string(kDigits, kPinLength));
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  // Types kDigits into the PIN window and presses Enter, one key at a time; false when the
  // window could not be reached (the helper is then ended, so the login does not wait).
  bool TypePinIntoWindow() {
    // Without a window manager the focus is never confirmed: focus, wait a moment, type.
    std::string command =
        "timeout 20 xdotool search --sync --onlyvisible --name 'Enter PIN for' windowfocus sleep 0.3 key --delay 30";
    for (char digit : kDigits) command += std::string(" ") + digit;
    // Return ends the dialog, often before its release is sent; xdotool then sends that
    // release to the window that is gone, fails, and leaves Return held down in the display
    // server, which repeats it into the next window shown. So it is released on its own.
    command += " keydown Return > /dev/null 2>&1";
    const bool typed = std::system(command.c_str()) == 0;
    const bool released = std::system("xdotool keyup Return > /dev/null 2>&1") == 0;
    EXPECT_TRUE(released) << "Return may still be held down on the display";
    if (typed) return true;
    if (const pid_t helper = HelperChild()) ::kill(helper, SIGKILL);
    return false;
  }
};

TEST_F(WindowLogin, AHelperKilledWhileTheDialogIsOpenIsACancelAndClearsTheFlag) {
  std::future<SECURITY_STATUS> login = LoginInBackground();
  const pid_t helper = WaitForHelperChild(10);
  ASSERT_NE(helper, 0);
  ::kill(helper, SIGKILL);
  EXPECT_EQ(login.get(), kCancelled);
  // The next login shows a dialog again.
  EXPECT_EQ(LoginWith("type " + kRightPin + "\nok"), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 1) << Transcript();
}

TEST_F(WindowLogin, NoTypedPinIsLeftInTheProvidersMemoryOnceTheDialogEnded) {
  SetPinInChild();
  std::future<SECURITY_STATUS> login = LoginInBackground();
  const bool typed = TypePinIntoWindow();
  if (login.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    // The keys went elsewhere: end the window so the login returns.
    if (const pid_t helper = HelperChild()) ::kill(helper, SIGKILL);
  }
  const SECURITY_STATUS status = login.get();
  ASSERT_TRUE(typed) << "xdotool could not type into the PIN window";
  ASSERT_EQ(status, ERROR_SUCCESS) << Transcript();
  ASSERT_EQ(Logout(), ERROR_SUCCESS);
  ASSERT_EQ(LoginWith("cancel"), ERROR_SUCCESS);   // the cached PIN works: it was typed right
  EXPECT_EQ(DialogsShown(), 0);

  // The simulated module's call journal is its own test record, not the provider's: it is
  // emptied (and wiped) so that the scan sees the provider's buffers only.
  ModuleControl<void (*)()>("veldsim_journal_clear")();
  std::string narrow, wide;  // bytes, and UTF-16 characters
  for (char digit : kDigits) {
    narrow.push_back(static_cast<char>(digit + kShift));
    wide.push_back(static_cast<char>(digit + kShift));
    wide.push_back(static_cast<char>(kShift));
  }
  EXPECT_EQ(testsupport::FindInWritableMemory(narrow, kShift), "");
  EXPECT_EQ(testsupport::FindInWritableMemory(wide, kShift), "");
}

}  // namespace
}  // namespace ksptest
