// RunCertProp and the steering of the running program, against the built Ondrel.
#include "app/cert_prop/cert_prop_control.h"
#include "platform/shared_memory.h"

#include "cert_prop_fixture.h"

#include <algorithm>
#include <filesystem>

namespace {

// Contains compares whole lines, so the tab and the blank at the end belong to the expected text.
constexpr char kTraceOk[] = "GORMIKFrm::RunCertProp() - Run certificate propagation... OK\t ";
constexpr char kTraceFailed[] = "GORMIKFrm::RunCertProp() - Run certificate propagation... FAILED\t ";

bool Contains(const std::vector<std::string> &lines, const std::string &line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The start lines without the pid, which differs per run.
std::vector<std::string> StartArguments(const std::vector<std::string> &startLines) {
  std::vector<std::string> arguments;
  // Cuts after the blank, so a line ending in " args=0" gives "args=0". If the mark is missing,
  // find returns npos, npos + 1 wraps to 0, and the whole line comes back to show up in the failed
  // comparison.
  for (const auto &line : startLines) arguments.push_back(line.substr(line.find(" args=") + 1));
  return arguments;
}

using LaunchTest = CertPropTest;

// The setting passed to RunCertProp, followed by what the program must journal for it: its
// argument list and whether it removes on unplug.
struct RemoveCase {
  bool remove;
  const char *arguments;
  const char *removeOnUnplug;
};

// Adds the parameter to the common fixture, so each row runs as its own test with a fresh root.
class LaunchArgumentsTest : public CertPropTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(LaunchArgumentsTest, StartsTheProgramOnceWithNREMOVEOnlyWhenRemovalIsOff) {
  launcher_->RunCertProp(true, GetParam().remove);

  // The program writes the journal from its own process, so the test waits for this line before it
  // reads the others.
  ASSERT_TRUE(WaitForJournalLine("ready "));
  // Comparing with a list of one element also fails if the program was started twice.
  EXPECT_EQ(StartArguments(JournalLinesStartingWith("start ")), std::vector<std::string>{GetParam().arguments});
  // Compares from " remove" to the end of the line, which leaves out the part before it.
  EXPECT_EQ(JournalLinesStartingWith("ready ").front().substr(JournalLinesStartingWith("ready ").front().find(" remove")),
            std::string(" remove-on-unplug=") + GetParam().removeOnUnplug);
  EXPECT_EQ(OndrelProcesses().size(), 1u);
  EXPECT_TRUE(IsPropagationServiceRunning());
  EXPECT_TRUE(Contains(TraceLines(), kTraceOk));
}

INSTANTIATE_TEST_SUITE_P(RemoveSetting, LaunchArgumentsTest,
                         ::testing::Values(RemoveCase{true, "args=0", "yes"},
                                           RemoveCase{false, "args=1 [NREMOVE]", "no"}));

TEST_F(LaunchTest, AfterTheStartTheHighHalfIs0x1000) {
  launcher_->RunCertProp(true, true);
  // Read without waiting: the word must be set by the time RunCertProp returns.
  EXPECT_EQ(FlagWord(), 0x10000000u);
  ASSERT_TRUE(WaitForJournalLine("flag high=0x1000 installing"));
}

TEST_F(LaunchTest, InstallOffStartsNothingAndLeavesTheWord) {
  launcher_->RunCertProp(false, false);
  EXPECT_TRUE(Journal().empty());
  EXPECT_FALSE(IsPropagationServiceRunning());
  EXPECT_TRUE(TraceLines().empty());

  // The second part repeats the check with a program running. The word is 0x10000011 after
  // SetKVSNFlag, and neither call with install off may change it or add a start line.
  launcher_->RunCertProp(true, true);
  ASSERT_EQ(SetKVSNFlag(0x00000011), 0u);
  launcher_->RunCertProp(false, true);
  launcher_->RunCertProp(false, false);
  EXPECT_EQ(FlagWord(), 0x10000011u);
  EXPECT_EQ(JournalLinesStartingWith("start ").size(), 1u);
}

TEST_F(LaunchTest, ASecondStartIsRefusedByTheProgramButStillSetsTheWordKeepingTheLowHalf) {
  launcher_->RunCertProp(true, true);
  ASSERT_EQ(SetKVSNFlag(0x10010000), 0u);
  ASSERT_EQ(SetKVSNFlag(0x00000001), 0u);
  ASSERT_EQ(FlagWord(), 0x10010001u);

  // The word stands at 0x10010001. This call puts 0x1000 back into the high half and keeps the low
  // half, which gives 0x10000001 although the new process gives up.
  launcher_->RunCertProp(true, false);
  ASSERT_TRUE(WaitForJournalLine("refused "));
  EXPECT_EQ(FlagWord(), 0x10000001u);
  EXPECT_EQ(OndrelProcesses().size(), 1u);
}

TEST_F(LaunchTest, RestartThe0x1100WayAsTheSettingsDo) {
  launcher_->RunCertProp(true, true);
  ASSERT_TRUE(IsPropagationServiceRunning());

  ASSERT_EQ(SetKVSNFlag(0x11000000), 0u);
  // The program ends in its own time after it sees the flag, so its absence is awaited before the
  // word and the journal are checked.
  ASSERT_TRUE(WaitUntil([] { return !IsPropagationServiceRunning(); }));
  EXPECT_EQ(SetKVSNFlag(0x10000000), 2u) << "the program took its word with it";
  EXPECT_TRUE(Contains(Journal(), "flag high=0x1100 exit"));
  EXPECT_EQ(JournalLinesStartingWith("exit ").size(), 1u);
  EXPECT_NE(JournalLinesStartingWith("exit ").front().find("reason=flag"), std::string::npos);

  // Reaps the ended child before the launcher starts the next one.
  launcher_->CloseProcessHandle();
  launcher_->RunCertProp(true, false);
  EXPECT_TRUE(IsPropagationServiceRunning());
  EXPECT_EQ(FlagWord(), 0x10000000u);
  // The journal carries over from one run to the next, so both start lines are there, in order.
  EXPECT_EQ(StartArguments(JournalLinesStartingWith("start ")),
            (std::vector<std::string>{"args=0", "args=1 [NREMOVE]"}));
}

TEST_F(LaunchTest, SwitchOffKeepsTheProgramRunningIdle) {
  launcher_->RunCertProp(true, true);
  ASSERT_EQ(SetKVSNFlag(0x10010000), 0u);
  ASSERT_TRUE(WaitForJournalLine("flag high=0x1001 stop-installing"));
  EXPECT_TRUE(IsPropagationServiceRunning());
  EXPECT_EQ(FlagWord(), 0x10010000u) << "the program leaves the word as it is";

  ASSERT_EQ(SetKVSNFlag(0x10000000), 0u);
  // The same line may already stand in the journal from the start, so a search by prefix could
  // succeed too early. Only the last line shows that the program has followed the new value.
  ASSERT_TRUE(WaitUntil([&] { return Journal().back() == "flag high=0x1000 installing"; }));
  EXPECT_TRUE(IsPropagationServiceRunning());
  EXPECT_TRUE(JournalLinesStartingWith("exit ").empty());
}

TEST_F(LaunchTest, SIGTERMEndsTheProgramAndRemovesItsWord) {
  launcher_->RunCertProp(true, true);
  const auto running = OndrelProcesses();
  ASSERT_EQ(running.size(), 1u);
  ASSERT_EQ(::kill(running.front(), SIGTERM), 0);

  ASSERT_TRUE(WaitUntil([] { return !IsPropagationServiceRunning(); }));
  // On SIGTERM the program can still clean up, unlike the SIGKILL case in the next test.
  EXPECT_EQ(FlagWord(), std::nullopt);
  ASSERT_EQ(JournalLinesStartingWith("exit ").size(), 1u);
  EXPECT_NE(JournalLinesStartingWith("exit ").front().find("reason=SIGTERM"), std::string::npos);
}

TEST_F(LaunchTest, AKilledProgramsLeftOverWordIsReplacedByTheNextStart) {
  launcher_->RunCertProp(true, true);
  // Marks the first program's word with a low half of 0x0011, by which it can be told from a fresh
  // one later.
  ASSERT_EQ(SetKVSNFlag(0x00000011), 0u);
  const auto running = OndrelProcesses();
  ASSERT_EQ(running.size(), 1u);
  ASSERT_EQ(::kill(running.front(), SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([] { return !IsPropagationServiceRunning(); }));
  ASSERT_EQ(FlagWord(), 0x10000011u) << "nothing removed it";

  launcher_->CloseProcessHandle();
  launcher_->RunCertProp(true, true);
  // The first ready line is the killed program's; the second shows that the new one is up.
  ASSERT_TRUE(WaitUntil([&] { return JournalLinesStartingWith("ready ").size() == 2; }));
  EXPECT_TRUE(JournalLinesStartingWith("refused ").empty());
  ASSERT_TRUE(FlagWord().has_value());
  EXPECT_EQ(*FlagWord() & 0xFFFFu, 0u) << "a fresh word, not the killed program's";
  // The flag after the start reached the new program's word, not the one it replaced.
  EXPECT_EQ(FlagWord(), 0x10000000u);
  EXPECT_TRUE(WaitUntil([&] { return Journal().back() == "flag high=0x1000 installing"; }));
}

TEST_F(LaunchTest, AMissingProgramIsOnlyTracedAndTheWordStillSet) {
  // A word left by an earlier program shows that the flag is set after the failed start.
  auto leftOver = platform::CreateSharedMemory("KVSNFLAG", 4);
  ASSERT_EQ(leftOver.error, ERROR_SUCCESS);
  // Only the low half is set, so a high half seen later must come from RunCertProp.
  ASSERT_EQ(SetKVSNFlag(0x00000001), 0u);

  // With no program in this folder the start fails, and the trace shows the error as 0x00000002.
  std::filesystem::create_directories(root_ + "/empty");
  CertPropLauncher elsewhere(root_ + "/empty");
  elsewhere.RunCertProp(true, false);

  const auto trace = TraceLines();
  EXPECT_TRUE(Contains(trace, "GORMIKFrm::RunCertProp() - ShellExecuteEx Error = \t0x00000002"));
  EXPECT_TRUE(Contains(trace, kTraceFailed));
  EXPECT_FALSE(Contains(trace, kTraceOk));
  EXPECT_EQ(FlagWord(), 0x10000001u);
  EXPECT_FALSE(IsPropagationServiceRunning());
  // Closing the memory removes the word, so the next call finds none and gives 2.
  leftOver.memory.Close();
  EXPECT_EQ(SetKVSNFlag(0x10000000), 2u);
}

// The path must reach the program start as one piece. If it were split at blanks or read by a
// shell, the program would not run and no ready line would appear.
TEST_F(LaunchTest, AProgramFolderWithBlanksAndQuotesIsPassedAsIs) {
  const auto folder = root_ + "/my \"programs\" & 'tools'";
  std::filesystem::create_directories(folder);
  // The copy must be named exactly Ondrel, or TearDown would not find the process to stop it.
  std::filesystem::copy_file(BuiltOndrel(), folder + "/Ondrel");
  CertPropLauncher inFolder(folder);
  inFolder.RunCertProp(true, false);

  ASSERT_TRUE(WaitForJournalLine("ready "));
  EXPECT_EQ(StartArguments(JournalLinesStartingWith("start ")), std::vector<std::string>{"args=1 [NREMOVE]"});
  EXPECT_EQ(FlagWord(), 0x10000000u);
}

}  // namespace
