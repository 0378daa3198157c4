/*
 * Prepares readers in a temporary root and plays scripted dialogs against the simulated card
 * service. Play installs a scripted host, runs the selection on a prefilled buffer and gathers the
 * result, buffer, trace and transcript for the tests to compare.
 */
#include "reader_dialog_fixture.h"

#include "simtoken/devices.h"
#include "winscard/winscard_sim_control.h"

#include <algorithm>
#include <array>

void ReaderDialogTest::SetUp()
{
  TempRootTest::SetUp();
  winscardsim_reset();
}

void ReaderDialogTest::TearDown()
{
  // Undone in the reverse order of use: the host goes first, the root last.
  velstor::UseDialogHost(nullptr);
  winscardsim_reset();
  TempRootTest::TearDown();
}

void ReaderDialogTest::MakeReaders(const std::vector<std::string> &names)
{
  simtoken::CreateDeviceState(Root(), names, true);
}

void ReaderDialogTest::AddReader(const std::string &name)
{
  simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &s) { simtoken::AddReader(s, name); });
}

DialogRun ReaderDialogTest::Play(const std::string &script, std::function<void(const std::string &)> hook)
{
  auto steps = velstor::ParseDialogScript(script);
  // A script that does not parse fails the test without stopping it; the dialog then runs with no
  // steps.
  EXPECT_TRUE(steps) << script;
  auto host = std::make_shared<velstor::ScriptedDialogHost>(steps.value_or(std::vector<velstor::ScriptStep>{}),
                                                            std::move(hook));
  velstor::UseDialogHost(host);

  std::array<WCHAR, velstor::kReaderNameCapacity> buffer{};
  // The extra character copies the terminator too.
  std::copy_n(kUntouched, std::char_traits<char16_t>::length(kUntouched) + 1, buffer.begin());
  DialogRun run;
  run.result = velstor::SelectCardReader(buffer.data(), [&](const char *line) { run.trace.push_back(line); });
  // Without a terminator the search stops at the buffer's end, so nothing is read past it.
  auto end = std::find(buffer.begin(), buffer.end(), u'\0');
  run.terminated = end != buffer.end();
  run.reader.assign(buffer.begin(), end);
  run.transcript = host->Transcript();
  return run;
}

int IndexOf(const std::vector<std::string> &lines, const std::string &line)
{
  auto found = std::find(lines.begin(), lines.end(), line);
  return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
}
