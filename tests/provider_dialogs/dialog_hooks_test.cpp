/*
 * Runs the reader selection against a scripted dialog host and checks the chosen reader, the steps
 * reported to the hook and the transcript. A test first creates its readers, then installs a
 * script, and only then opens the selection, which plays that script. The installed host stays
 * current after a test's calls return, so the fixture goes back to window dialogs after each test.
 */
#include "reader_dialog_fixture.h"

#include "dialog_hooks.h"
#include "simtoken/devices.h"
#include "window_host.h"

#include <array>

namespace {

using Lines = std::vector<std::string>;

std::string Transcript()
{
  // The first call, without a buffer, only asks for the length. The second gets one byte more for
  // the terminator, and the 'x' filling means that the end of the returned text was written by the
  // call itself.
  std::string text(VelstorDialogTranscript(nullptr, 0), '\0');
  std::vector<char> buffer(text.size() + 1, 'x');
  EXPECT_EQ(VelstorDialogTranscript(buffer.data(), buffer.size()), text.size());
  return buffer.data();
}

// SelectCardReader gets a bare pointer and no size, so the array type pins the capacity here.
DWORD Select(std::array<WCHAR, velstor::kReaderNameCapacity> &buffer)
{
  return velstor::SelectCardReader(buffer.data(), nullptr);
}

class DialogHooksTest : public ReaderDialogTest {
 protected:
  void TearDown() override
  {
    VelstorUseWindowDialogs();
    ReaderDialogTest::TearDown();
  }
};

TEST_F(DialogHooksTest, EveryDialogPlaysTheScriptFromItsStart)
{
  MakeReaders({"Reader B", "Reader A"});
  ASSERT_EQ(VelstorUseScriptedDialogs("choose Reader B\nok\n", nullptr, nullptr), 0);
  for (int i = 0; i < 2; ++i) {
    std::array<WCHAR, velstor::kReaderNameCapacity> buffer{};
    EXPECT_EQ(Select(buffer), 0u);
    EXPECT_EQ(std::u16string(buffer.data()), u"Reader B");
  }
  // Reader A is listed first and preselected although Reader B was created first, so the result
  // depends on the choose step. The second selection adds its own copy to the transcript instead
  // of replacing the first.
  const std::string dialog =
      "dialog Tarvonic KSP v4.2\ntext Please select a smart card\nentry Reader A\nentry Reader B\n"
      "selected Reader A\naction choose Reader B\naction ok\nended ok Reader B\n";
  EXPECT_EQ(Transcript(), dialog + dialog);
}

TEST_F(DialogHooksTest, TheStepHookSeesEachActionBeforeItIsPlayed)
{
  MakeReaders({"Reader M"});
  struct Seen {
    Lines lines;
    std::string root;
  } seen;
  seen.root = Root();
  // A lambda without captures converts to the plain function pointer the call takes; its state
  // travels through context, so seen has to outlive the selection.
  auto hook = [](const char *action, void *context) {
    auto *s = static_cast<Seen *>(context);
    s->lines.push_back(action);
    if (std::string(action) == "open")
      simtoken::StateStore(s->root).Update([](simtoken::DeviceState &d) { simtoken::AddReader(d, "Reader A"); });
  };
  // The carriage return and the empty line yield no action, and the last line needs no line end:
  // the hook sees just "open" and "ok".
  ASSERT_EQ(VelstorUseScriptedDialogs("open\r\n\nok", hook, &seen), 0);
  std::array<WCHAR, velstor::kReaderNameCapacity> buffer{};
  EXPECT_EQ(Select(buffer), 0u);
  // Reader A did not exist when the dialog started. The hook added it on "open", before that
  // action was played, so the list already had it.
  EXPECT_EQ(std::u16string(buffer.data()), u"Reader A");
  EXPECT_EQ(seen.lines, (Lines{"open", "ok"}));
}

TEST_F(DialogHooksTest, ABadScriptIsRefusedAndTheHostStays)
{
  MakeReaders({"Reader A"});
  ASSERT_EQ(VelstorUseScriptedDialogs("cancel", nullptr, nullptr), 0);
  // One bad line refuses the whole script, even after a good one. Action names are case-sensitive,
  // and choose needs a name or a number that is in range and has nothing behind it.
  for (const char *bad : {"ok\npress OK", "choose ", "choose #", "choose #1x", "choose #12345678901", "OK"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(VelstorUseScriptedDialogs(bad, nullptr, nullptr), -1);
  }
  EXPECT_EQ(VelstorUseScriptedDialogs(nullptr, nullptr, nullptr), -1);
  std::array<WCHAR, velstor::kReaderNameCapacity> buffer{};
  EXPECT_EQ(Select(buffer), 0x8010006Eu) << "the earlier script still plays";
  EXPECT_NE(Transcript().find("action cancel\n"), std::string::npos);
}

TEST_F(DialogHooksTest, TheTranscriptIsCutToTheBuffer)
{
  MakeReaders({"Reader A"});
  ASSERT_EQ(VelstorUseScriptedDialogs("cancel", nullptr, nullptr), 0);
  std::array<WCHAR, velstor::kReaderNameCapacity> reader{};
  Select(reader);
  const std::string whole = Transcript();
  ASSERT_FALSE(whole.empty());
  std::array<char, 8> small;
  small.fill('x');
  // Eight bytes take seven characters and the terminator. The return value is still the full
  // length, which tells a caller that the text was cut.
  EXPECT_EQ(VelstorDialogTranscript(small.data(), small.size()), whole.size());
  EXPECT_EQ(std::string(small.data()), whole.substr(0, 7));
  char untouched = 'x';
  // With size 0 nothing is written, not even a terminator, although the pointer is valid.
  EXPECT_EQ(VelstorDialogTranscript(&untouched, 0), whole.size());
  EXPECT_EQ(untouched, 'x');
}

TEST_F(DialogHooksTest, WindowDialogsAreTheDefaultAndComeBack)
{
  EXPECT_NE(std::dynamic_pointer_cast<velstor::WindowDialogHost>(velstor::CurrentDialogHost()), nullptr);
  ASSERT_EQ(VelstorUseScriptedDialogs("ok", nullptr, nullptr), 0);
  EXPECT_NE(std::dynamic_pointer_cast<velstor::ScriptedDialogHost>(velstor::CurrentDialogHost()), nullptr);
  VelstorUseWindowDialogs();
  EXPECT_NE(std::dynamic_pointer_cast<velstor::WindowDialogHost>(velstor::CurrentDialogHost()), nullptr);
  EXPECT_EQ(VelstorDialogTranscript(nullptr, 0), 0u);
}

}  // namespace
