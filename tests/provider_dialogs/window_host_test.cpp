// The production host with the real helper program. The WindowHost cases need an X display
// (label gui: run under xvfb-run); they drive the window through the protocol's simulated
// user actions.
#include "reader_dialog_fixture.h"

#include "window_host.h"
#include "winscard/winscard_sim_control.h"

#include <array>
#include <cstdlib>
#include <utility>

namespace {

using Lines = std::vector<std::string>;
// The result the tests expect whenever the dialog ends without a choice: by the user, after a
// failed refresh, or because the helper gives no window.
constexpr DWORD kCancelled = 0x8010006E;

// Runs `whileOpen` once the window shows and before the provider hears from it, so the
// world can change while the dialog is open.
class OpenWindowHook : public velstor::DialogHost {
 public:
  OpenWindowHook(std::shared_ptr<velstor::DialogHost> inner, std::function<void()> whileOpen)
      : inner_(std::move(inner)), whileOpen_(std::move(whileOpen))
  {
  }
  // A null session from the inner host is passed on as null, because the wrapper's Show and End
  // use the inner session without a check. The hook is copied, so each session runs it once for
  // itself.
  std::unique_ptr<velstor::ReaderDialogSession> OpenReaderSelection() override
  {
    auto session = inner_->OpenReaderSelection();
    if (!session) return nullptr;
    return std::make_unique<Session>(std::move(session), whileOpen_);
  }
  std::unique_ptr<velstor::PinDialogSession> OpenPinDialog() override { return inner_->OpenPinDialog(); }

 private:
  class Session : public velstor::ReaderDialogSession {
   public:
    Session(std::unique_ptr<velstor::ReaderDialogSession> inner, std::function<void()> whileOpen)
        : inner_(std::move(inner)), whileOpen_(std::move(whileOpen))
    {
    }
    void Show(const velstor::ReaderSelectionView &view) override { inner_->Show(view); }
    std::optional<velstor::UserAction> NextAction() override
    {
      // The exchange empties the member before the hook runs, so later calls go straight to the
      // inner session. An empty hook, the default of Run, is skipped.
      if (whileOpen_) std::exchange(whileOpen_, nullptr)();
      return inner_->NextAction();
    }
    void End(const velstor::ReaderSelection &dialog) override { inner_->End(dialog); }

   private:
    std::unique_ptr<velstor::ReaderDialogSession> inner_;
    std::function<void()> whileOpen_;
  };

  std::shared_ptr<velstor::DialogHost> inner_;
  std::function<void()> whileOpen_;
};

class WindowDialogTest : public ReaderDialogTest {
 protected:
  // Plays the scripted actions in a fresh host and returns the result code, the reader buffer and
  // the trace lines in the order they came. The host has to be installed before SelectCardReader
  // is called.
  DialogRun Run(std::vector<std::string> actions, std::function<void()> whileOpen = nullptr,
                const std::string &helper = VELSTOR_DIALOG_HELPER)
  {
    auto host = std::make_shared<velstor::WindowDialogHost>(helper, std::move(actions));
    velstor::UseDialogHost(std::make_shared<OpenWindowHook>(host, std::move(whileOpen)));
    std::array<WCHAR, velstor::kReaderNameCapacity> buffer{};
    // The buffer starts with a known text, so a test can tell "nothing written" from "an empty
    // name written". The + 1 copies the terminator too.
    std::copy_n(kUntouched, std::char_traits<char16_t>::length(kUntouched) + 1, buffer.begin());
    DialogRun run;
    run.result = velstor::SelectCardReader(buffer.data(), [&](const char *line) { run.trace.push_back(line); });
    run.reader = buffer.data();
    return run;
  }
};

class WindowHost : public WindowDialogTest {
 protected:
  void SetUp() override
  {
    WindowDialogTest::SetUp();
    // A fatal failure in SetUp keeps the test body from running, so a missing display is reported
    // once and not as a wrong dialog result.
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs an X display: run under xvfb-run";
  }
};

TEST_F(WindowHost, TheChosenEntryOfTheRealWindowIsHandedBack)
{
  // Made in the order C, A, B. Entry 2, counted from 0, would be Reader B in that order; the
  // expected Reader C is what an order by name gives.
  MakeReaders({"Reader C", "Reader A", "Reader B"});
  DialogRun run = Run({"choose 2", "ok"});
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.reader, u"Reader C");
  EXPECT_EQ(run.trace, (Lines{"Loading resources", "Loading Dialog", "Dialog Loaded", "Retrieving data",
                              "Data Retrieved"}));
  // Each card context opened for the listing has been released by the time the call returns.
  EXPECT_EQ(winscardsim_open_contexts(), 0u);
}

TEST_F(WindowHost, TheDropDownListsTheReadersAgainInTheProviderProcess)
{
  MakeReaders({"Reader M"});
  // The second reader appears only after the window shows, so the first list holds Reader M alone.
  // "open" asks for a new listing, and "ok" then takes the entry selected in it, not the earlier
  // choice.
  DialogRun run = Run({"choose 0", "open", "ok"}, [] { winscardsim_attach_foreign_reader("Another Reader"); });
  EXPECT_EQ(run.result, 0u);
  EXPECT_EQ(run.reader, u"Another Reader") << "listed at the drop-down, and selected first";
}

TEST_F(WindowHost, CancelEscapeAndCloseAreCancelled)
{
  MakeReaders({"Reader A"});
  for (const char *action : {"cancel", "escape", "close"}) {
    SCOPED_TRACE(action);
    DialogRun run = Run({action});
    EXPECT_EQ(run.result, kCancelled);
    EXPECT_EQ(run.reader, u"untouched");
    EXPECT_EQ(run.trace.back(), "Action was cancelled by the user");
  }
}

TEST_F(WindowHost, AFailedRefreshClosesTheWindow)
{
  MakeReaders({"Reader A"});
  // The fault is armed once the window shows, so it hits the listing that "open" asks for and not
  // the first one. The "ok" behind it must have no effect: the result is a cancel, and no
  // "Retrieving data" line appears.
  DialogRun run = Run({"open", "ok"}, [] { winscardsim_fail_next("SCardListReadersW", 1, SCARD_E_SERVICE_STOPPED); });
  EXPECT_EQ(run.result, kCancelled);
  EXPECT_EQ(run.reader, u"untouched");
  EXPECT_EQ(run.trace, (Lines{"Loading resources", "Loading Dialog", "Dialog Loaded",
                              "SCardListReaders Failed: 0x8010001E", "Action was cancelled by the user"}));
}

// Built on WindowDialogTest and not WindowHost, because no window ever opens and so no display is
// needed. The caller sees the same code as for a user's cancel, with its buffer unchanged.
TEST_F(WindowDialogTest, AMissingHelperIsACancelledDialog)
{
  MakeReaders({"Reader A"});
  DialogRun run = Run({"ok"}, nullptr, Root() + "/no-such-helper");
  EXPECT_EQ(run.result, kCancelled);
  EXPECT_EQ(run.reader, u"untouched");
  EXPECT_EQ(winscardsim_open_contexts(), 0u);
}

TEST_F(WindowDialogTest, AHelperWithoutADisplayIsACancelledDialog)
{
  // The helper itself exists here. Both display variables are removed before Run, so they are
  // already gone when the helper is started.
  MakeReaders({"Reader A"});
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  DialogRun run = Run({"ok"});
  EXPECT_EQ(run.result, kCancelled);
  EXPECT_EQ(run.reader, u"untouched");
}

}  // namespace
