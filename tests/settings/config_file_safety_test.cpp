// The configuration file when its folder or the file itself is not what it should be, and
// when a write fails.
#include "settings/gormik_settings.h"
#include "settings_test_support.h"

#include "tests/platform/flush_seam.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using settings_test::DefaultLines;
using settings_test::JoinLines;
using settings_test::ReadFile;
using settings_test::WriteFile;

class ConfigFileSafetyTest : public settings_test::SystemRootTest {
 protected:
  // A valid file with a non-default language, somewhere else.
  fs::path MakeOutsideConfig(const std::string &folderName) const {
    const fs::path folder = Root() / folderName;
    fs::create_directories(folder);
    auto lines = DefaultLines();
    lines[0] = "StrDefaultLanguage=es";
    WriteFile(folder / "TAVLEN.CFG", JoinLines(lines));
    return folder / "TAVLEN.CFG";
  }

  std::string ReadOnlyFileProblems() const;
};

// A store that could not prepare its file still answers, with the defaults, and says that
// every write failed.
void ExpectNotReadyStore(GORMIKSettings &store) {
  EXPECT_FALSE(store.IsConfigReady());
  EXPECT_EQ(store.GetDefaultLanguage(), "en");
  EXPECT_TRUE(store.GetAskOnExit());
  EXPECT_EQ(store.GetMaxRsaKeyPairs(), 10);
  EXPECT_FALSE(store.SetDefaultLanguage("bg"));
  EXPECT_FALSE(store.SetAskOnExit(false));
  EXPECT_EQ(store.GetDefaultLanguage(), "en") << "a failed write changes nothing";
  EXPECT_TRUE(store.GetAskOnExit());
}

TEST_F(ConfigFileSafetyTest, AFileInPlaceOfTheWindowsFolderLeavesTheStoreNotReady) {
  WriteFile(Root() / "Windows", "not a folder");
  GORMIKSettings store;
  ExpectNotReadyStore(store);
  EXPECT_EQ(ReadFile(Root() / "Windows"), "not a folder");
}

TEST_F(ConfigFileSafetyTest, AFileInPlaceOfTheConfigFolderLeavesTheStoreNotReady) {
  fs::create_directories(ConfigFolder().parent_path());
  WriteFile(ConfigFolder(), "not a folder");
  GORMIKSettings store;
  ExpectNotReadyStore(store);
  EXPECT_EQ(ReadFile(ConfigFolder()), "not a folder");
}

TEST_F(ConfigFileSafetyTest, AFolderInPlaceOfTheFileLeavesTheStoreNotReady) {
  fs::create_directories(ConfigPath());
  GORMIKSettings store;
  ExpectNotReadyStore(store);
  EXPECT_TRUE(fs::is_directory(ConfigPath()));
}

TEST_F(ConfigFileSafetyTest, ALinkInPlaceOfTheConfigFolderIsRefused) {
  const fs::path outside = MakeOutsideConfig("elsewhere");
  const std::string before = ReadFile(outside);
  fs::create_directories(ConfigFolder().parent_path());
  fs::create_directory_symlink(outside.parent_path(), ConfigFolder());
  GORMIKSettings store;
  ExpectNotReadyStore(store);
  EXPECT_EQ(ReadFile(outside), before);
  EXPECT_EQ(fs::directory_iterator(outside.parent_path())->path(), outside) << "nothing added";
}

TEST_F(ConfigFileSafetyTest, ALinkInPlaceOfTheFileIsRefused) {
  const fs::path outside = MakeOutsideConfig("elsewhere");
  const std::string before = ReadFile(outside);
  fs::create_directories(ConfigFolder());
  fs::create_symlink(outside, ConfigPath());
  GORMIKSettings store;
  ExpectNotReadyStore(store);
  EXPECT_EQ(ReadFile(outside), before);
  EXPECT_TRUE(fs::is_symlink(ConfigPath()));
}

// Runs check as an unprivileged user in a child process, which exits with 0 when check
// found no problem and prints them otherwise. The system root is handed to that user first.
void RunAsUnprivileged(const fs::path &root, const std::function<std::string()> &check) {
  constexpr uid_t kNobody = 65534;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) ::_exit(3);
  }
  if (::chown(root.c_str(), kNobody, kNobody) != 0) ::_exit(3);
  if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(4);
  if (::geteuid() == 0) ::_exit(5);
  const std::string problems = check();
  std::fputs(problems.c_str(), stderr);
  ::_exit(problems.empty() ? 0 : 1);
}

// Without root, a file the user may not write is the everyday case. Replacing the file by
// a rename would get past its permissions, so an invalid layout must not get it rewritten
// either. One line per problem found; empty when all is right.
std::string ConfigFileSafetyTest::ReadOnlyFileProblems() const {
  std::ostringstream problems;
  auto lines = DefaultLines();
  lines[0] = "StrDefaultLanguage=es";
  auto withoutLastKey = lines;
  withoutLastKey.pop_back();
  for (const auto &contents : {JoinLines(lines), JoinLines(withoutLastKey)}) {
    const std::string which = "with " + std::to_string(contents.size()) + " bytes: ";
    if (fs::exists(ConfigPath())) {
      fs::permissions(ConfigPath(), fs::perms::owner_write, fs::perm_options::add);
    }
    WriteConfig(contents);
    fs::permissions(ConfigPath(), fs::perms::owner_read);
    GORMIKSettings store;
    if (store.IsConfigReady()) problems << which << "the store is ready\n";
    if (store.GetDefaultLanguage() != "es") problems << which << "the file's language is not read\n";
    if (store.SetDefaultLanguage("bg")) problems << which << "a write succeeded\n";
    if (ReadConfig() != contents) problems << which << "the file was rewritten\n";
    if (settings_test::PermissionBits(ConfigPath()) != 0400u) problems << which << "the mode changed\n";
  }
  return problems.str();
}

// Root writes any file anyway: as CI runs the tests as root, the case then runs as an
// unprivileged user in a child.
TEST_F(ConfigFileSafetyTest, AReadOnlyFileIsReadButNeverWritten) {
  if (::geteuid() != 0) {
    EXPECT_EQ(ReadOnlyFileProblems(), "");
    return;
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAsUnprivileged(Root(), [this] { return ReadOnlyFileProblems(); }),
              ::testing::ExitedWithCode(0), "");
}

// The atomic replacement's flush fails: the store and the file agree afterwards, on the new
// value when only the folder's flush failed (the file was replaced), else on the old one.
struct FlushFailureCase {
  const char *name;
  platform::FlushCall flush;
  bool written;
};

void PrintTo(const FlushFailureCase &c, std::ostream *out) { *out << c.name; }

class FlushFailureTest : public ConfigFileSafetyTest,
                         public ::testing::WithParamInterface<FlushFailureCase> {};

TEST_P(FlushFailureTest, StoreAndFileAgree) {
  GORMIKSettings store;
  {
    const flushseam::FlushSeam seam(GetParam().flush);
    EXPECT_EQ(store.SetDefaultLanguage("bg"), GetParam().written);
  }
  const std::string language = GetParam().written ? "bg" : "en";
  EXPECT_EQ(store.GetDefaultLanguage(), language);
  EXPECT_EQ(ConfigLines()[0], "StrDefaultLanguage=" + language);
  EXPECT_EQ(GORMIKSettings().GetDefaultLanguage(), language) << "a new store reads the same";
  std::vector<fs::path> entries;
  for (const auto &entry : fs::directory_iterator(ConfigFolder())) entries.push_back(entry.path());
  EXPECT_EQ(entries, std::vector<fs::path>{ConfigPath()}) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Cases, FlushFailureTest,
                         ::testing::Values(FlushFailureCase{"File", &flushseam::FailFileFlush, false},
                                           FlushFailureCase{"Folder", &flushseam::FailFolderFlush, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConfigFileSafetyTest, ALinkAmongTheConfigFoldersParentsIsRefused) {
  const fs::path elsewhere = Root() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(Root() / "Windows");
  fs::create_directory_symlink(elsewhere, Root() / "Windows" / "Temp");
  GORMIKSettings store;
  ExpectNotReadyStore(store);
  EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing is created through the link";
}

// Something other than a settings file in its place: the store is not ready and nothing is
// written over it, and its start never waits.
struct NotAConfigCase {
  const char *name;
  std::function<void(const fs::path &path)> plant;
};

void PrintTo(const NotAConfigCase &c, std::ostream *out) { *out << c.name; }

class NotAConfigFileTest : public ConfigFileSafetyTest,
                           public ::testing::WithParamInterface<NotAConfigCase> {};

TEST_P(NotAConfigFileTest, LeavesTheStoreNotReadyAndTheFileAsItIs) {
  fs::create_directories(ConfigFolder());
  GetParam().plant(ConfigPath());
  const auto status = fs::symlink_status(ConfigPath());
  const auto size = fs::is_regular_file(status) ? fs::file_size(ConfigPath()) : 0;
  GORMIKSettings store;
  ExpectNotReadyStore(store);
  EXPECT_EQ(fs::symlink_status(ConfigPath()).type(), status.type());
  if (fs::is_regular_file(status)) {
    EXPECT_EQ(fs::file_size(ConfigPath()), size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NotAConfigFileTest,
    ::testing::Values(
        NotAConfigCase{"Fifo", [](const fs::path &path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        NotAConfigCase{"LinkToDevZero", [](const fs::path &path) { fs::create_symlink("/dev/zero", path); }},
        NotAConfigCase{"HugeFile",
                       [](const fs::path &path) {
                         std::ofstream out(path);
                         out << "StrDefaultLanguage=es\n";
                         out.seekp(8 * 1024 * 1024);
                         out << "\n";
                       }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConfigFileSafetyTest, ALinkPlantedOverTheFileIsReplacedNotWrittenThrough) {
  GORMIKSettings store;
  const fs::path outside = MakeOutsideConfig("elsewhere");
  const std::string before = ReadFile(outside);
  fs::remove(ConfigPath());
  fs::create_symlink(outside, ConfigPath());

  ASSERT_TRUE(store.SetDefaultLanguage("bg"));
  EXPECT_EQ(ReadFile(outside), before);
  EXPECT_FALSE(fs::is_symlink(ConfigPath()));
  EXPECT_EQ(ConfigLines()[0], "StrDefaultLanguage=bg");
  EXPECT_EQ(settings_test::PermissionBits(ConfigPath()), 0600u);
}

TEST_F(ConfigFileSafetyTest, ALinkPlantedOverTheFolderIsNeverWrittenThrough) {
  GORMIKSettings store;
  const fs::path outside = Root() / "elsewhere";
  fs::create_directories(outside);
  fs::rename(ConfigFolder(), ConfigFolder().string() + ".moved");
  fs::create_directory_symlink(outside, ConfigFolder());

  // The write goes to the folder the store opened at start, wherever it is now.
  EXPECT_TRUE(store.SetDefaultLanguage("bg"));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_EQ(ReadFile(ConfigFolder().string() + ".moved/TAVLEN.CFG").substr(0, 21),
            "StrDefaultLanguage=bg");
}

TEST_F(ConfigFileSafetyTest, AFailedWriteReturnsFalseAndChangesNothing) {
  GORMIKSettings store;
  ASSERT_TRUE(store.SetTokenLabel("FIRST"));
  fs::remove_all(ConfigFolder());
  WriteFile(ConfigFolder(), "planted");

  EXPECT_FALSE(store.SetTokenLabel("SECOND"));
  EXPECT_FALSE(store.SetAutoLogout(true));
  EXPECT_EQ(store.GetTokenLabel(), "FIRST");
  EXPECT_FALSE(store.GetAutoLogout());
  EXPECT_EQ(ReadFile(ConfigFolder()), "planted");
}

TEST_F(ConfigFileSafetyTest, WritesLeaveNoTemporaryFilesBehind) {
  GORMIKSettings store;
  for (int minutes = 2; minutes < 6; ++minutes) ASSERT_TRUE(store.SetAutoLogoutTime(minutes));
  std::vector<fs::path> entries;
  for (const auto &entry : fs::directory_iterator(ConfigFolder())) entries.push_back(entry.path());
  EXPECT_EQ(entries, std::vector<fs::path>{ConfigPath()});
}

}  // namespace
