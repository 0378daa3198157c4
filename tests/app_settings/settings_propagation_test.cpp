// The settings application against the real propagation program: its restart and its
// "installation off" are seen in the program's own journal.
#include "app/settings/propagation_control.h"
#include "app/settings/settings_thread.h"

#include <string>
#include <vector>

#include "settings/gormik_settings.h"
#include "tests/app_cert_prop/cert_prop_fixture.h"

namespace {

class SettingsPropagationTest : public CertPropTest {
 protected:
  bool Contains(const std::string &line, const std::string &part) {
    return line.find(part) != std::string::npos;
  }
};

// Goes through both ways of telling the program about a change: turning removal off needs a
// restart with a new argument, while turning installation off is passed to the running program
// through the flag word.
TEST_F(SettingsPropagationTest, RestartWithNremoveThenInstallationOff) {
  GORMIKSettings store;   // installation and removal on
  launcher_->RunCertProp(true, true);
  ASSERT_TRUE(WaitForJournalLine("ready"));

  LaunchedPropagationControl control(*launcher_);
  std::vector<std::string> reports;
  // Declared after the control and the report list, so it is destroyed before the things it refers
  // to.
  SettingsThread thread(store, control,
                        [&reports](const wxString &message) { reports.push_back(message.utf8_string()); });
  // Sets what counts as already in effect; Apply refuses to run without it.
  thread.NoteApplied(TakeSettingsSnapshot(store, true, true));

  ASSERT_TRUE(store.SetRemoveCertificate(false));
  ASSERT_TRUE(thread.Apply());
  // The journal is read after the pass has ended, so the restart is complete.
  thread.Wait();

  const auto starts = JournalLinesStartingWith("start ");
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_TRUE(Contains(starts[0], "args=0"));
  EXPECT_TRUE(Contains(starts[1], "args=1 [NREMOVE]")) << starts[1];
  const auto exits = JournalLinesStartingWith("exit ");
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_TRUE(Contains(exits[0], "reason=flag")) << "told to end through the flag word";
  EXPECT_FALSE(JournalLinesStartingWith("flag high=0x1100").empty());
  const auto ready = JournalLinesStartingWith("ready ");
  ASSERT_EQ(ready.size(), 2u);
  EXPECT_TRUE(Contains(ready[1], "remove-on-unplug=no"));
  // The high half goes from 0x1100, the request to end, back to 0x1000 once the new program is
  // started.
  ASSERT_TRUE(WaitUntil([] { return FlagWord() && (*FlagWord() >> 16) == 0x1000; }));

  ASSERT_TRUE(store.SetInstallCertificate(false));
  ASSERT_TRUE(thread.Apply());
  thread.Wait();
  // The low bit of the high half, 0x1001, turns installation off without ending the program.
  EXPECT_TRUE(WaitForJournalLine("flag high=0x1001 stop-installing"));
  EXPECT_EQ(JournalLinesStartingWith("start ").size(), 2u) << "nothing more is started";
  EXPECT_EQ(JournalLinesStartingWith("exit ").size(), 1u) << "and the program is not stopped";
  EXPECT_TRUE(reports.empty());
}

}  // namespace
