// The PIN dialog in the real window of the helper program, driven through the protocol's
// simulated user actions (label gui: run under xvfb-run).
#include "helper_child.h"
#include "pin_dialog_context.h"

#include "host_choice.h"
#include "show_pin_dialog.h"
#include "window_host.h"

#include "platform/win_error_codes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using velstor::kDialogCancel;
using velstor::kDialogOk;

class WindowHostPin : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run"; }
  void TearDown() override { velstor::UseDialogHost(nullptr); }

  LONG Run(RecordingContext &context, std::vector<std::string> actions, const std::string &label = "TOKEN")
  {
    velstor::UseDialogHost(std::make_shared<velstor::WindowDialogHost>(VELSTOR_DIALOG_HELPER, std::move(actions)));
    velstor::PinDialog dialog(context, std::u16string(label.begin(), label.end()), nullptr);
    return velstor::ShowPinDialog(dialog);
  }
};

TEST_F(WindowHostPin, TheTypedPinReachesTheProviderOncePerLogin)
{
  RecordingContext context({3, CKR_OK});
  const LONG result = Run(context, {"type 11x11", "left", "left", "backspace", "ok", "shift+home",
                                    "type 40971536", "ok"});
  EXPECT_EQ(result, kDialogOk);
  EXPECT_EQ(context.logins, (std::vector<std::string>{"1111", "40971536"}));
  EXPECT_EQ(context.cached, std::vector<std::string>{"40971536"});
}

TEST_F(WindowHostPin, EditsAtTheCaretAndTheLimitHoldInTheWindow)
{
  RecordingContext context;
  const LONG result = Run(context, {"type 134", "home", "right", "type 2", "end", "delete", "shift+left",
                                    "paste 0123456789abcdefgh", "ok"});
  EXPECT_EQ(result, kDialogOk);
  // The paste went in before the last character and was cut at 16 characters in all.
  EXPECT_EQ(context.logins, std::vector<std::string>{"1230123456789ab4"});
}

TEST_F(WindowHostPin, ALockedPinLeavesOnlyCancel)
{
  RecordingContext context({CKR_PIN_LOCKED});
  const LONG result = Run(context, {"type 1234", "ok", "type 5", "ok", "cancel"});
  EXPECT_EQ(result, kDialogCancel);
  EXPECT_EQ(context.logins, std::vector<std::string>{"1234"});
}

TEST_F(WindowHostPin, CancelEscapeAndCloseSendNoPin)
{
  for (const char *action : {"cancel", "escape", "close"}) {
    SCOPED_TRACE(action);
    RecordingContext context;
    EXPECT_EQ(Run(context, {"type 1234", action}), kDialogCancel);
    EXPECT_TRUE(context.logins.empty());
  }
}

TEST_F(WindowHostPin, AHelperKilledWhileTheDialogIsOpenCountsAsCancel)
{
  RecordingContext context;
  pid_t killed = 0;
  std::thread killer([&] {
    killed = WaitForHelperChild(10);
    if (killed) ::kill(killed, SIGKILL);
  });
  const LONG result = Run(context, {"type 1234"});   // no Login: the window waits for the user
  killer.join();
  EXPECT_NE(killed, 0);
  EXPECT_EQ(result, kDialogCancel);
  EXPECT_TRUE(context.logins.empty());
}

// A helper that cannot be started is a dialog that could not be created: a failure, which
// the login reports as NTE_NOT_FOUND, not a cancel by the user.
TEST_F(WindowHostPin, AMissingHelperEndsTheDialogAsAFailure)
{
  RecordingContext context;
  velstor::UseDialogHost(std::make_shared<velstor::WindowDialogHost>("/nonexistent/VelstorDialog"));
  velstor::PinDialog dialog(context, u"T", nullptr);
  EXPECT_EQ(velstor::ShowPinDialog(dialog), ERROR_GEN_FAILURE);
  EXPECT_TRUE(context.logins.empty());
}

}  // namespace
