/*
 * Drives the global trace log through its switch and its entry methods, then reads the file back
 * and compares it byte for byte. Each test gets a fresh system root, so the file starts out
 * absent, but the log object is shared by the whole process. The fixture therefore switches it off
 * after each test. The later cases cover the file system: a vanished folder, a symbolic link in
 * the file's place, file modes and several threads writing at once.
 */
#include "token/test_log.h"

#include "access_files.h"
#include "access_system_root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// "thread <0-7> entry<TAB><decimal>": one writer's line, not mixed with another's.
bool IsWholeEntryLine(const std::string &line) {
  static const std::string kHead = "thread ";
  static const std::string kMiddle = " entry\t";
  // The number begins at 7 + 1 + 7 = 15: head, one digit for the thread, middle.
  const std::size_t numberStart = kHead.size() + 1 + kMiddle.size();
  // Demands at least one digit after the tab and also keeps the index below within the line.
  if (line.size() <= numberStart) return false;
  if (line.compare(0, kHead.size(), kHead) != 0) return false;
  const char thread = line[kHead.size()];
  if (thread < '0' || thread > '7') return false;
  if (line.compare(kHead.size() + 1, kMiddle.size(), kMiddle) != 0) return false;
  // Nothing but digits may follow, so a line with another entry run into it is rejected.
  return line.find_first_not_of("0123456789", numberStart) == std::string::npos;
}

class TestLogTest : public ::testing::Test {
protected:
  void TearDown() override { theTestLog.SetEnabled(false); }

  std::string Written() const { return ReadWholeFile(m_root.TraceLogPath()); }

  ScopedSystemRoot m_root;
};

TEST_F(TestLogTest, DisabledLogTouchesNoFile)
{
  // Holds only if earlier tests left the shared log switched off.
  ASSERT_FALSE(theTestLog.IsEnabled());
  theTestLog.Log("A", true);
  theTestLog.LogValue("B", 160, false, true);
  theTestLog.Write("C", "D", true);

  EXPECT_FALSE(std::filesystem::exists(m_root.Path() + "/Windows"));
}

TEST_F(TestLogTest, EnablingResolvesThePathUnderTheCurrentRoot)
{
  theTestLog.SetEnabled(true);

  EXPECT_EQ(theTestLog.Path(), m_root.TraceLogPath());
  // The folder is expected right after enabling, before any entry is written.
  EXPECT_TRUE(std::filesystem::is_directory(m_root.Path() + "/Windows/Temp/GORMIK"));
}

struct EntryCase {
  const char *name;
  // Stored as a function because the parameters are built before the test body runs, when the log
  // is still off.
  std::function<void()> write;
  std::string expected;
};

// Lets gtest print the case name instead of the bytes of the structure.
void PrintTo(const EntryCase &c, std::ostream *os)
{
  *os << c.name;
}


class TestLogEntryTest : public TestLogTest,
                         public ::testing::WithParamInterface<EntryCase> {};

TEST_P(TestLogEntryTest, WritesTheEntryByteForByte)
{
  theTestLog.SetEnabled(true);
  GetParam().write();
  EXPECT_EQ(Written(), GetParam().expected);
}

// Log puts a tab and a blank after its text. Decimal values are written as signed 32-bit numbers,
// so 0x80000000 becomes -2147483648, while hexadecimal ones are padded to eight digits.
INSTANTIATE_TEST_SUITE_P(
    Entries, TestLogEntryTest,
    ::testing::Values(
        EntryCase{"LogOneLetter", [] { theTestLog.Log("A", true); }, "A\t \n"},
        EntryCase{"DecimalValue", [] { theTestLog.LogValue("B", 160, false, true); }, "B\t160\n"},
        EntryCase{"HexValue", [] { theTestLog.LogValue("B", 160, true, true); }, "B\t0x000000A0\n"},
        EntryCase{"AllBitsDecimalIsMinusOne",
                  [] { theTestLog.LogValue("C", 0xFFFFFFFFu, false, true); }, "C\t-1\n"},
        EntryCase{"HighBitDecimalIsNegative",
                  [] { theTestLog.LogValue("C", 0x80000000u, false, true); }, "C\t-2147483648\n"},
        EntryCase{"WithoutNewlineEntriesJoin",
                  [] {
                    theTestLog.Write("x", "y", false);
                    theTestLog.Write("z", "w", true);
                  },
                  "x\tyz\tw\n"}),
    [](const ::testing::TestParamInfo<EntryCase> &info) { return std::string(info.param.name); });

// Enabling again must not truncate the file, and an entry made while disabled is dropped, not kept
// for later.
TEST_F(TestLogTest, EntriesAreAppendedToAnExistingFile)
{
  theTestLog.SetEnabled(true);
  theTestLog.Log("first", true);
  theTestLog.SetEnabled(false);
  theTestLog.Log("while disabled", true);
  theTestLog.SetEnabled(true);
  theTestLog.Log("second", true);

  EXPECT_EQ(Written(), "first\t \nsecond\t \n");
}

TEST_F(TestLogTest, AnEntryThatCannotBeWrittenVanishesAndTheNextOneTriesAgain)
{
  theTestLog.SetEnabled(true);
  const std::filesystem::path folder = m_root.Path() + "/Windows/Temp/GORMIK";
  std::filesystem::remove_all(folder);

  theTestLog.Log("lost", true);
  EXPECT_FALSE(std::filesystem::exists(m_root.TraceLogPath()));

  // Only the folder is restored, without enabling again, so the log has to find its file by path
  // anew for the next entry.
  std::filesystem::create_directories(folder);
  theTestLog.Log("kept", true);
  EXPECT_EQ(Written(), "kept\t \n");
}

TEST_F(TestLogTest, EntriesFromManyThreadsStayWhole)
{
  theTestLog.SetEnabled(true);
  constexpr int kThreads = 8;
  constexpr int kEntries = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Captures t by value, because the loop changes it while the threads run.
    threads.emplace_back([t] {
      const std::string text = "thread " + std::to_string(t) + " entry";
      for (int i = 0; i < kEntries; ++i) {
        theTestLog.LogValue(text.c_str(), static_cast<std::uint32_t>(i), false, true);
      }
    });
  }
  // All writers must have finished before the file is read.
  for (auto &thread : threads) {
    thread.join();
  }

  const auto lines = SplitLines(Written());
  // 8 threads with 200 entries each must give 1600 lines; a lost or merged entry changes the
  // count.
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEntries));
  for (const auto &line : lines) {
    EXPECT_TRUE(IsWholeEntryLine(line)) << line;
  }
}

TEST_F(TestLogTest, APlantedLinkIsNotWrittenThrough)
{
  const std::string victim = m_root.Path() + "/victim";
  { std::ofstream(victim) << "kept"; }
  theTestLog.SetEnabled(true);
  // symlink fails if the name exists, so this step also needs enabling to have created no file
  // yet.
  ASSERT_EQ(::symlink(victim.c_str(), m_root.TraceLogPath().c_str()), 0);
  theTestLog.Log("dropped", true);
  EXPECT_EQ(ReadWholeFile(victim), "kept");
}

TEST_F(TestLogTest, TheFileAndItsFolderGetTheirModesWhateverTheUmask)
{
  // With a umask of 0 nothing is masked out, so 0644 and 0755 must come from the log itself. The
  // old mask is restored before the assertions, which could leave the test early.
  const mode_t previous = ::umask(0);
  theTestLog.SetEnabled(true);
  theTestLog.Log("entry", true);
  ::umask(previous);
  struct stat file {};
  struct stat folder {};
  ASSERT_EQ(::stat(m_root.TraceLogPath().c_str(), &file), 0);
  ASSERT_EQ(::stat(std::filesystem::path(m_root.TraceLogPath()).parent_path().c_str(), &folder), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(file.st_mode & 07777, 0644u);
  EXPECT_EQ(folder.st_mode & 07777, 0755u);
}

}  // namespace
