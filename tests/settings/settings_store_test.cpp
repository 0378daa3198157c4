// The store's file: its creation, its defaults, and every getter and setter.
#include "settings/gormik_settings.h"
#include "settings/settings_paths.h"
#include "settings_test_support.h"

#include <functional>

namespace {

using settings_test::DefaultLines;
using settings_test::JoinLines;

class SettingsStoreTest : public settings_test::SystemRootTest {};

TEST_F(SettingsStoreTest, MissingFileIsCreatedWithTheDefaultsInOrder) {
  GORMIKSettings store;
  EXPECT_TRUE(store.IsConfigReady());
  EXPECT_EQ(ConfigLines(), DefaultLines());
  EXPECT_EQ(ReadConfig().find('\r'), std::string::npos) << "this platform's line ends";
  // Octal modes: the folder is open to its owner only, and the file can be read and written by its
  // owner only.
  EXPECT_EQ(settings_test::PermissionBits(ConfigFolder()), 0700u);
  EXPECT_EQ(settings_test::PermissionBits(ConfigPath()), 0600u);
}

TEST_F(SettingsStoreTest, OnA32BitMachineThe64BitLogPathsAreEmpty) {
  // The machine facts must be saved before the store is built, because the constructor creates the
  // file and picks the default log paths from them.
  SetMachine(/*is64Bit=*/false, /*isAdministrator=*/true);
  GORMIKSettings store;
  EXPECT_EQ(ConfigLines(), DefaultLines(/*is64Bit=*/false));
  EXPECT_EQ(store.GetKsp64LogLocation(), "");
  EXPECT_EQ(store.GetKsp86LogLocation().utf8_string(),
            settings_test::ExpectedLogFolder() + "/Middleware/Logs/KSP_x86.LOG");
}

TEST(LogFolderOf, IsTheParentOfTheProgramFolder) {
  EXPECT_EQ(settings::LogFolderOf("/A/B"), "/A");
  EXPECT_EQ(settings::LogFolderOf("/opt/velda/bin"), "/opt/velda");
  // A folder directly below the root gives an empty text, not "/", and so does a name without any
  // separator.
  EXPECT_EQ(settings::LogFolderOf("/A"), "");
  EXPECT_EQ(settings::LogFolderOf("A"), "");
}

TEST_F(SettingsStoreTest, ValidFileKeepsItsValues) {
  auto lines = DefaultLines();
  lines[7] = "BoolInstallCertificate=0";
  lines[0] = "StrDefaultLanguage=pt_BR";
  lines[6] = "IntAutoLogoutTime=-15";
  // The file is accepted with CR LF line ends and two blank lines after the last key. If the store
  // had replaced it with the defaults, the three edited values would be lost.
  WriteConfig(JoinLines(lines, "\r\n") + "\r\n\r\n");
  GORMIKSettings store;
  EXPECT_FALSE(store.GetInstallCertificate());
  EXPECT_EQ(store.GetDefaultLanguage(), "pt_BR");
  EXPECT_EQ(store.GetAutoLogoutTime(), -15);
  EXPECT_TRUE(store.GetRemoveCertificate());
}

// A hand-edited value that is not a number reads as the key's default.
TEST_F(SettingsStoreTest, NonNumericValuesGiveTheDefault) {
  auto lines = DefaultLines();
  lines[3] = "BoolAskOnExit=yes";
  // Leading digits are not enough: "5min" gives the default 1, not 5.
  lines[6] = "IntAutoLogoutTime=5min";
  // 99999999999 is above 2147483647, the largest 32-bit int, so it counts as no number and gives
  // the default 10 instead of a wrapped or clipped value.
  lines[12] = "IntMaxRsaKeyPairs=99999999999";
  lines[14] = "IntUserPinErrorLimit=";
  lines[1] = "BoolLaunchAtStartup=7";
  WriteConfig(JoinLines(lines));
  GORMIKSettings store;
  EXPECT_TRUE(store.GetAskOnExit());
  EXPECT_EQ(store.GetAutoLogoutTime(), 1);
  EXPECT_EQ(store.GetMaxRsaKeyPairs(), 10);
  EXPECT_EQ(store.GetUserPinErrorLimit(), 8);
  EXPECT_TRUE(store.GetLaunchAtStartup()) << "any non-zero number is true";
}

TEST_F(SettingsStoreTest, TextIsEscapedInTheFileAndReadBackUnchanged) {
  // Each text holds something a configuration reader may change on the way: backslashes, a leading
  // blank, quotes, a tab, variable references that could be expanded, a non-ASCII letter, and
  // nothing at all.
  const std::vector<wxString> texts = {
      "C:\\Program Files\\Logs\\CSP_x86.LOG", " leading blank", "\"quoted\"", "tab\there",
      "$HOME/%TEMP%", wxString::FromUTF8("caf\xC3\xA9"), ""};
  for (const wxString &text : texts) {
    {
      // The inner block destroys the first store before the second one is built, so the second can
      // know the text only from the file.
      GORMIKSettings store;
      ASSERT_TRUE(store.SetCsp86LogLocation(text));
      EXPECT_EQ(store.GetCsp86LogLocation(), text);
    }
    GORMIKSettings reopened;
    EXPECT_EQ(reopened.GetCsp86LogLocation(), text) << text;
    // The line count stays the same, so no text was split over two lines or added as a second line
    // for its key.
    EXPECT_EQ(ConfigLines().size(), DefaultLines().size());
  }
}

TEST_F(SettingsStoreTest, BackslashesAreDoubledInTheFile) {
  GORMIKSettings store;
  ASSERT_TRUE(store.SetPkcs86LogLocation("C:\\A\\PKCS_x86.LOG"));
  EXPECT_EQ(ConfigLines()[40], "StrPkcs86LogLocation=C:\\\\A\\\\PKCS_x86.LOG");
}

// The launcher reads the line of BoolInstallCertificate and the one right after it.
TEST_F(SettingsStoreTest, CertificateLinesReadAsTheLauncherExpects) {
  GORMIKSettings store;
  ASSERT_TRUE(store.SetInstallCertificate(false));
  ASSERT_TRUE(store.SetRemoveCertificate(false));
  const auto lines = ConfigLines();
  EXPECT_EQ(lines[7], "BoolInstallCertificate=0");
  EXPECT_EQ(lines[8], "BoolRemoveCertificate=0");
  // A byte-order mark would come before the first key and take the place of these three
  // characters.
  EXPECT_EQ(ReadConfig().substr(0, 3), "Str") << "no byte-order mark";
}

// The launcher's reading: the first line that contains "BoolInstallCertificate=" decides
// installation and the line right after it removal, each compared whole with its "=0" text.
struct LauncherReading {
  // Both switches count as on unless a line says otherwise, so a file without the install line
  // reads as on for both.
  bool install = true;
  bool remove = true;
};

LauncherReading AsTheLauncherReads(const std::vector<std::string> &lines) {
  LauncherReading reading;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("BoolInstallCertificate=") == std::string::npos) continue;
    // The whole line is compared. "BoolInstallCertificate=0" reads as off, but the same text with
    // a CR behind it differs and reads as on.
    reading.install = lines[i] != "BoolInstallCertificate=0";
    // The length is tested first, so an install line at the end of the file gives removal as on
    // without reaching past the last line.
    reading.remove = i + 1 == lines.size() || lines[i + 1] != "BoolRemoveCertificate=0";
    break;
  }
  return reading;
}

// Also after the store started from a hand-made file with CR LF line ends: a CR left on a
// line would make the launcher read "0" as on.
TEST_F(SettingsStoreTest, TheLauncherReadsBothSwitchesAsSet) {
  for (const bool fromCrLfFile : {false, true}) {
    for (const bool install : {false, true}) {
      for (const bool remove : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "CR LF " << fromCrLfFile << ", install " << install
                                          << ", remove " << remove);
        // Every round starts without a file, so no switch is left over from the round before.
        // Removing a file that is not there is no error, which covers the first round.
        std::filesystem::remove(ConfigPath());
        if (fromCrLfFile) WriteConfig(JoinLines(DefaultLines(), "\r\n"));
        GORMIKSettings store;
        ASSERT_TRUE(store.SetInstallCertificate(install));
        ASSERT_TRUE(store.SetRemoveCertificate(remove));
        // ConfigLines splits at LF only, so a CR that the store left behind would still be on the
        // line and show up here.
        const LauncherReading reading = AsTheLauncherReads(ConfigLines());
        EXPECT_EQ(reading.install, install);
        if (install) {
          EXPECT_EQ(reading.remove, remove);
        }
      }
    }
  }
}

// One row per key, in file order: the setter writes the value into its own line before it
// returns, leaves every other line alone, and the getter reads it back, also after a restart.
struct AccessorCase {
  // The name lacks the type prefix of the file's key, for example AskOnExit for BoolAskOnExit. The
  // get function returns its value in the file's spelling, so one fileValue serves both the line
  // check and the getter check.
  const char *name;
  std::string fileValue;
  std::function<bool(GORMIKSettings &)> set;
  std::function<std::string(const GORMIKSettings &)> get;
};

// The name is pasted into the setter and the getter and also kept as text: TEXT_CASE(TokenLabel,
// ...) calls SetTokenLabel and GetTokenLabel. The value is used unescaped as the file's text, so a
// row must avoid characters that the file escapes, such as the backslash.
#define TEXT_CASE(Name, Value)                                                    \
  AccessorCase {                                                                  \
    #Name, Value, [](GORMIKSettings &s) { return s.Set##Name(wxString(Value)); }, \
        [](const GORMIKSettings &s) { return s.Get##Name().utf8_string(); }       \
  }
// A bool is spelled as in the file, so BOOL_CASE(AskOnExit, false) expects "0" both on disk and
// from the getter.
#define BOOL_CASE(Name, Value)                                               \
  AccessorCase {                                                             \
    #Name, (Value) ? "1" : "0", [](GORMIKSettings &s) { return s.Set##Name(Value); }, \
        [](const GORMIKSettings &s) { return std::string(s.Get##Name() ? "1" : "0"); } \
  }
// The number goes through std::to_string on both sides, so -3 is expected as "-3".
#define INT_CASE(Name, Value)                                                      \
  AccessorCase {                                                                   \
    #Name, std::to_string(Value), [](GORMIKSettings &s) { return s.Set##Name(Value); }, \
        [](const GORMIKSettings &s) { return std::to_string(s.Get##Name()); }      \
  }

// Every value differs from its key's default.
const AccessorCase kAccessorCases[] = {
    TEXT_CASE(DefaultLanguage, "bg"),
    BOOL_CASE(LaunchAtStartup, true),
    BOOL_CASE(MinimizeToTray, true),
    BOOL_CASE(AskOnExit, false),
    BOOL_CASE(AskToChangeDefaultPin, false),
    BOOL_CASE(AutoLogout, true),
    INT_CASE(AutoLogoutTime, 45),
    BOOL_CASE(InstallCertificate, false),
    BOOL_CASE(RemoveCertificate, false),
    BOOL_CASE(EnablePinCache, false),
    TEXT_CASE(TokenLabel, "MY TOKEN"),
    BOOL_CASE(AppendSerialNumberToLabel, true),
    INT_CASE(MaxRsaKeyPairs, 3),
    INT_CASE(UserPinType, 2),
    INT_CASE(UserPinErrorLimit, 15),
    TEXT_CASE(DefaultUserPinValue, "11112222"),
    INT_CASE(UserPinMinLen, 6),
    INT_CASE(UserPinMaxLen, 16),
    BOOL_CASE(RandomUserPinUseNumbers, false),
    BOOL_CASE(RandomUserPinUseUppercaseLetters, false),
    BOOL_CASE(RandomUserPinUseLowercaseLetters, false),
    BOOL_CASE(RandomUserPinUseSymbols, false),
    INT_CASE(SoPinType, 1),
    INT_CASE(SoPinErrorLimit, -3),
    TEXT_CASE(DefaultSoPinValue, "99990000"),
    INT_CASE(SoPinMinLen, 5),
    INT_CASE(SoPinMaxLen, 12),
    BOOL_CASE(RandomSoPinUseNumbers, false),
    BOOL_CASE(RandomSoPinUseUppercaseLetters, false),
    BOOL_CASE(RandomSoPinUseLowercaseLetters, false),
    BOOL_CASE(RandomSoPinUseSymbols, false),
    BOOL_CASE(EnableCsp86Log, true),
    TEXT_CASE(Csp86LogLocation, "/logs/csp86"),
    BOOL_CASE(EnableCsp64Log, true),
    TEXT_CASE(Csp64LogLocation, "/logs/csp64"),
    BOOL_CASE(EnableKsp86Log, true),
    TEXT_CASE(Ksp86LogLocation, "/logs/ksp86"),
    BOOL_CASE(EnableKsp64Log, true),
    TEXT_CASE(Ksp64LogLocation, "/logs/ksp64"),
    BOOL_CASE(EnablePkcs86Log, true),
    TEXT_CASE(Pkcs86LogLocation, "/logs/pkcs86"),
    BOOL_CASE(EnablePkcs64Log, true),
    TEXT_CASE(Pkcs64LogLocation, "/logs/pkcs64"),
};

// The parameter is a row of kAccessorCases and at the same time a line of DefaultLines, so the
// table has to keep the file's order.
class Accessor : public settings_test::SystemRootTest,
                 public ::testing::WithParamInterface<std::size_t> {};

TEST_P(Accessor, SetterWritesItsLineAtOnceAndGetterReadsItBack) {
  const std::size_t line = GetParam();
  const AccessorCase &accessor = kAccessorCases[line];
  auto expected = DefaultLines();
  // The key with its type prefix comes from the default line. For row 6, "IntAutoLogoutTime=1" is
  // cut to "IntAutoLogoutTime" and the expected line becomes "IntAutoLogoutTime=45".
  const std::string key = expected[line].substr(0, expected[line].find('='));
  expected[line] = key + "=" + accessor.fileValue;
  {
    GORMIKSettings store;
    ASSERT_TRUE(accessor.set(store));
    // The file is read while the store is still alive, so a setter that put off its write until
    // destruction would fail.
    EXPECT_EQ(ConfigLines(), expected);
    EXPECT_EQ(accessor.get(store), accessor.fileValue);
  }
  GORMIKSettings reopened;
  EXPECT_EQ(accessor.get(reopened), accessor.fileValue);
}

// The end of the range is exclusive, so the rows are 0 to 42. The lambda names each test after its
// row, and GoogleTest needs those names to be unique and free of punctuation.
INSTANTIATE_TEST_SUITE_P(Keys, Accessor, ::testing::Range<std::size_t>(0, 43),
                         [](const auto &info) { return kAccessorCases[info.param].name; });

// Ties the table to the range above: with fewer rows a test would read past the array, and with
// more the extra rows would never run.
static_assert(sizeof kAccessorCases / sizeof kAccessorCases[0] == 43, "one row per key");

TEST_F(SettingsStoreTest, GettersOfAFreshFileGiveTheDefaults) {
  GORMIKSettings store;
  const auto defaults = DefaultLines();
  for (std::size_t line = 0; line < defaults.size(); ++line) {
    EXPECT_EQ(kAccessorCases[line].name + ("=" + kAccessorCases[line].get(store)),
              std::string(kAccessorCases[line].name) +
                  defaults[line].substr(defaults[line].find('=')));
  }
}

}  // namespace
