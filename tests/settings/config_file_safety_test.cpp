// The configuration file when its folder or the file itself is not what it should be, and
// when a write fails.
#include "settings/gormik_settings.h"
#include "settings_test_support.h"

#include <unistd.h>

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

// Without root, a file the user may not write is the everyday case; root writes anyway.
// Replacing the file by a rename would get past its permissions, so an invalid layout must
// not get it rewritten either.
TEST_F(ConfigFileSafetyTest, AReadOnlyFileIsReadButNeverWritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write a read-only file";
  auto lines = DefaultLines();
  lines[0] = "StrDefaultLanguage=es";
  auto withoutLastKey = lines;
  withoutLastKey.pop_back();
  for (const auto &contents : {JoinLines(lines), JoinLines(withoutLastKey)}) {
    SCOPED_TRACE(contents.size());
    if (fs::exists(ConfigPath())) {
      fs::permissions(ConfigPath(), fs::perms::owner_write, fs::perm_options::add);
    }
    WriteConfig(contents);
    fs::permissions(ConfigPath(), fs::perms::owner_read);
    GORMIKSettings store;
    EXPECT_FALSE(store.IsConfigReady());
    EXPECT_EQ(store.GetDefaultLanguage(), "es");
    EXPECT_FALSE(store.SetDefaultLanguage("bg"));
    EXPECT_EQ(ReadConfig(), contents);
    EXPECT_EQ(settings_test::PermissionBits(ConfigPath()), 0400u);
  }
}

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
