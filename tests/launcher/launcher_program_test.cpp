// The launcher as the start-up entry starts it, against the real Ondrel of the program
// folder, whose journal shows how it was started.
#include "launcher_fixture.h"

#include "platform/file_names.h"
#include "platform/program_path.h"

#include <cstring>
#include <filesystem>

namespace {

constexpr const char kConfigHead[] = "StrLanguage=en\nBoolLaunchAtStartup=1\n";

// The removal line directly follows the installation line, because the launcher looks for it
// there. The settings around the pair show that neither has to be first or last in the file.
std::string ConfigWith(const char *install, const char *remove, const char *end) {
  return std::string("StrLanguage=en") + end + "BoolInstallCertificate=" + install + end +
         "BoolRemoveCertificate=" + remove + end + "BoolEnablePinCache=1" + end;
}

struct StartCase {
  const char *name;
  std::string config;
  const char *arguments;   // Ondrel's journal part after "args="
};

// The cases share one root, and the program from the first case is not stopped between them, so
// the log grows by one start per case.
TEST_F(LauncherTest, StartsOndrelWithTheParameterTheFileAsksFor) {
  const StartCase cases[] = {
      {"remove on, LF", ConfigWith("1", "1", "\n"), "args=0"},
      {"remove off, LF", ConfigWith("1", "0", "\n"), "args=1 [NREMOVE]"},
      {"remove off, CR LF", ConfigWith("1", "0", "\r\n"), "args=1 [NREMOVE]"},
      {"remove on, CR LF", ConfigWith("1", "1", "\r\n"), "args=0"},
      {"removal line elsewhere", std::string(kConfigHead) + "BoolRemoveCertificate=0\nBoolInstallCertificate=1\n",
       "args=0"},
  };
  std::size_t starts = 0;
  for (const StartCase &c : cases) {
    SCOPED_TRACE(c.name);
    WriteConfig(c.config);
    EXPECT_EQ(RunLauncher(), 0);
    // Waits for the running total: the third case expects three start lines, and its own is the
    // last.
    const auto lines = WaitForStarts(++starts);
    // Ends the test on a mismatch, since back() on an empty list would be undefined.
    ASSERT_EQ(lines.size(), starts);
    // Every start is journalled, the later ones refused as a second instance.
    EXPECT_NE(lines.back().find(c.arguments), std::string::npos) << lines.back();
    // Compares the end of the line, so nothing may follow the expected part; the search above
    // would also accept "args=0" with more text behind it.
    EXPECT_EQ(lines.back().substr(lines.back().size() - std::strlen(c.arguments)), c.arguments);
  }
  EXPECT_TRUE(MessageBoxLines().empty());
}

// The launcher still exits with 0, so the exit code alone does not tell whether anything was
// started. One look after both runs is enough, because a start in either would have left the log
// file.
TEST_F(LauncherTest, InstallationOffStartsNothingAndTellsNothing) {
  for (const char *end : {"\n", "\r\n"}) {
    WriteConfig(ConfigWith("0", "0", end));
    EXPECT_EQ(RunLauncher(), 0);
  }
  EXPECT_TRUE(NothingStarted());
  EXPECT_TRUE(MessageBoxLines().empty());
}

// SetUp makes an empty root and no configuration is written, so the launcher falls back to both
// switches on, which means a start without NREMOVE.
TEST_F(LauncherTest, NoConfigurationFileStartsOndrelWithoutParameter) {
  EXPECT_EQ(RunLauncher(), 0);
  const auto lines = WaitForStarts(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("args=0"), std::string::npos) << lines[0];
}

// The file asks for removal, so NREMOVE must not appear. Had the launcher passed its own arguments
// on, the journal would show a count other than 0.
TEST_F(LauncherTest, ItsOwnArgumentsChangeNothing) {
  WriteConfig(ConfigWith("1", "1", "\n"));
  EXPECT_EQ(RunLauncher({"NREMOVE", "; touch /tmp/x"}), 0);
  const auto lines = WaitForStarts(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("args=0"), std::string::npos) << lines[0];
}

// Puts the launcher in a folder of the test's choosing, so that the path length and the presence
// of Ondrel beside it can be varied.
class CopiedLauncherTest : public LauncherTest {
 protected:
  // The launcher copied into `folder` (made under the root), with or without Ondrel.
  std::string CopyLauncherInto(const std::string &folder, bool withOndrel) {
    std::filesystem::create_directories(folder);
    const std::string launcher = folder + "/" + platform::NativeFileName("TAVLENLauncher.exe");
    std::filesystem::copy_file(EntryLauncherPath(), launcher);
    if (withOndrel) {
      const std::string ondrel = platform::NativeFileName("Ondrel.exe");
      // Ondrel is taken from the real program folder and keeps its name, since the launcher looks
      // for it by that name in its own folder.
      std::filesystem::copy_file(platform::ProgramFolder() + "/" + ondrel, folder + "/" + ondrel);
    }
    return launcher;
  }
};

// The configuration asks for a start, so the absent program is what prevents it. The failure is
// told in a message box, while the exit code stays 0.
TEST_F(CopiedLauncherTest, WithoutOndrelBesideItTellsTheFileWasNotFound) {
  WriteConfig(ConfigWith("1", "0", "\n"));
  // A folder name a shell would act on: taken as a path and nothing else.
  const std::string launcher = CopyLauncherInto(root_ + "/prog $(touch x); y", false);
  EXPECT_EQ(RunLauncher({}, launcher), 0);
  EXPECT_EQ(MessageBoxLines(), std::vector<std::string>{"halvick Error: The specified file was not found."});
  EXPECT_TRUE(NothingStarted());
  EXPECT_FALSE(std::filesystem::exists(root_ + "/prog $(touch x); y/x"));
}

// The blank in the folder name checks that the path reaches the new process in one piece. With no
// configuration file, the fallback asks for the start.
TEST_F(CopiedLauncherTest, StartsTheOndrelOfItsOwnFolder) {
  const std::string launcher = CopyLauncherInto(root_ + "/other folder", true);
  EXPECT_EQ(RunLauncher({}, launcher), 0);
  EXPECT_EQ(WaitForStarts(1).size(), 1u);
  EXPECT_TRUE(MessageBoxLines().empty());
}

// The folder grows by 41 characters at a time until it has at least 270, in short components
// because file systems limit the length of a single name. Ondrel is copied too, so a missing
// program cannot be the reason that nothing starts.
TEST_F(CopiedLauncherTest, AFolderPathPastTheBufferTellsBufferTooSmallAndStartsNothing) {
  std::string folder = root_;
  while (folder.size() < 270) folder += "/" + std::string(40, 'd');
  const std::string launcher = CopyLauncherInto(folder, true);
  ASSERT_GE(launcher.size(), 260u);
  EXPECT_EQ(RunLauncher({}, launcher), 0);
  EXPECT_EQ(MessageBoxLines(),
            std::vector<std::string>{"halvick Error: Unable to launch application. Buffer too small."});
  EXPECT_TRUE(NothingStarted());
}

// The longest path that must still work, one character below the 260 that the test above requires
// as a minimum.
TEST_F(CopiedLauncherTest, APathJustInsideTheBufferStillStarts) {
  const std::string name = platform::NativeFileName("TAVLENLauncher.exe");
  std::string folder = root_ + "/";
  // The 1 is the slash between folder and file name. With a folder part of 27 characters and a
  // name of 14, 217 letters are added: 27 + 217 + 1 + 14 = 259.
  folder += std::string(259 - folder.size() - 1 - name.size(), 'e');   // 259 characters in all
  const std::string launcher = CopyLauncherInto(folder, true);
  // Checks the arithmetic first, so that a wrong length is not mistaken for a launcher failure.
  ASSERT_EQ(launcher.size(), 259u);
  EXPECT_EQ(RunLauncher({}, launcher), 0);
  EXPECT_EQ(WaitForStarts(1).size(), 1u);
  EXPECT_TRUE(MessageBoxLines().empty());
}

}  // namespace
