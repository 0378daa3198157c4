// Several keys written together: one replacement of the file, all or nothing.
#include "settings/gormik_settings.h"
#include "settings_test_support.h"

#include <filesystem>

namespace {

using settings::SettingKey;
using settings_test::DefaultLines;

// Adds nothing to the base class; it gives these tests their own suite name and each test a fresh
// temporary root.
class SettingsBatchTest : public settings_test::SystemRootTest {};

TEST_F(SettingsBatchTest, WritesEveryKeyOfTheBatchAtOnce) {
  GORMIKSettings store;
  settings::SettingsBatch batch;
  batch.SetBool(SettingKey::LaunchAtStartup, true);
  batch.SetInt(SettingKey::AutoLogoutTime, 7);
  // The literal holds one backslash. The file shows it doubled, and the getter returns it single
  // again.
  batch.SetText(SettingKey::Pkcs86LogLocation, "/var/log/p\\k.LOG");
  batch.SetBool(SettingKey::InstallCertificate, false);
  batch.SetBool(SettingKey::InstallCertificate, true);  // the later value counts
  ASSERT_TRUE(store.WriteBatch(batch));

  auto expected = DefaultLines();
  // The indexes are positions in DefaultLines, which follows the file's order. InstallCertificate
  // needs no edit, because the value that counts equals its default.
  expected[1] = "BoolLaunchAtStartup=1";
  expected[6] = "IntAutoLogoutTime=7";
  expected[40] = "StrPkcs86LogLocation=/var/log/p\\\\k.LOG";
  EXPECT_EQ(ConfigLines(), expected) << "keys keep their lines, nothing else changes";
  EXPECT_TRUE(store.GetLaunchAtStartup());
  EXPECT_EQ(store.GetAutoLogoutTime(), 7);
  EXPECT_EQ(store.GetPkcs86LogLocation(), "/var/log/p\\k.LOG");
  EXPECT_TRUE(store.GetInstallCertificate());
  EXPECT_EQ(GORMIKSettings().GetAutoLogoutTime(), 7) << "a new store reads it from the file";
}

TEST_F(SettingsBatchTest, AFailedReplacementChangesNeitherFileNorStore) {
  GORMIKSettings store;
  const std::string before = ReadConfig();
  // A folder where the file was: the new file cannot be renamed over it, even by root.
  std::filesystem::remove(ConfigPath());
  std::filesystem::create_directory(ConfigPath());

  settings::SettingsBatch batch;
  batch.SetBool(SettingKey::MinimizeToTray, true);
  batch.SetInt(SettingKey::AutoLogoutTime, 9);
  EXPECT_FALSE(store.WriteBatch(batch));
  // Both getters still give the defaults, so the batch must not reach the store's memory before
  // the file has been replaced.
  EXPECT_FALSE(store.GetMinimizeToTray());
  EXPECT_EQ(store.GetAutoLogoutTime(), 1);

  std::filesystem::remove(ConfigPath());
  // The folder has to go and the old bytes come back, or the next write would meet the same
  // obstacle.
  settings_test::WriteFile(ConfigPath(), before);
  EXPECT_TRUE(store.SetAskOnExit(false)) << "a later write carries no trace of the failed one";
  // Had the failed values stayed in memory, this write would have carried BoolMinimizeToTray=1 and
  // IntAutoLogoutTime=9 into the file as well.
  auto expected = DefaultLines();
  expected[3] = "BoolAskOnExit=0";
  EXPECT_EQ(ConfigLines(), expected);
}

TEST_F(SettingsBatchTest, AnEmptyBatchRewritesTheFileUnchanged) {
  GORMIKSettings store;
  const std::string before = ReadConfig();
  EXPECT_TRUE(store.WriteBatch(settings::SettingsBatch()));
  EXPECT_EQ(ReadConfig(), before);
}

}  // namespace
