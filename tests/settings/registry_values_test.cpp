// The registry values and the start-up entry, written through the registry stand-in.
#include "platform/registry.h"
#include "platform/wide_text.h"
#include "settings/gormik_settings.h"
#include "settings_test_support.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace {

// The path leaves out the hive, since the fixture's helpers open it under HKEY_LOCAL_MACHINE.
// kSdkKeyName spells the same path in narrow characters for WriteRegistryString; the two must stay
// equal, because values written through one are read back through the other.
const char16_t kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";
const char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char kSdkKeyName[] = "Software\\Tarvonic Ltd.\\VELDA SDK";

// Query fills this with the value's type and its bytes, cut to the size the registry reported, so
// the terminating NUL is part of the bytes.
struct StoredValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// The REG_SZ bytes a reader expects: UTF-16 characters and their terminating NUL.
std::vector<BYTE> RegSzBytes(const std::string &utf8) {
  const std::u16string text = platform::Utf8ToUtf16(utf8);
  const auto *first = reinterpret_cast<const BYTE *>(text.c_str());
  // The + 1 takes in the NUL that c_str() guarantees after the last character. "00000001" has 8
  // characters, so it becomes (8 + 1) * 2 = 18 bytes.
  return std::vector<BYTE>(first, first + (text.size() + 1) * sizeof(char16_t));
}

class RegistryValuesTest : public settings_test::SystemRootTest {
 protected:
  void SetUp() override {
    // The base class comes first: it creates the temporary root and points VELDA_SYSTEM_ROOT at
    // it, so the store is built with that root already in place. TearDown runs the other way
    // round, so the store is gone before its folder is removed.
    SystemRootTest::SetUp();
    m_pStore = std::make_unique<GORMIKSettings>();
  }
  void TearDown() override {
    m_pStore.reset();
    SystemRootTest::TearDown();
  }

  // What the outside world does: the maker's setup creates the keys.
  static void CreateKey(const char16_t *subKey, REGSAM view) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // A view of 0 leaves the choice to the default view. The ASSERT leaves only this helper, so a
    // test whose key could not be created still runs on and fails in its later checks too.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS | view, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  static LSTATUS OpenForQuery(const char16_t *subKey, REGSAM view, HKEY *key) {
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | view, key);
  }

  static std::optional<StoredValue> Query(const char16_t *subKey, const char *name, REGSAM view) {
    HKEY key = nullptr;
    // A missing key and a missing value both come back as nullopt. Tests that must tell them apart
    // ask KeyExists as well.
    if (OpenForQuery(subKey, view, &key) != ERROR_SUCCESS) return std::nullopt;
    const std::u16string wideName = platform::Utf8ToUtf16(name);
    StoredValue value;
    // The buffer bounds what can be read: a value above 1024 bytes makes the query fail with
    // ERROR_MORE_DATA and so looks absent here.
    value.bytes.resize(1024);
    DWORD size = static_cast<DWORD>(value.bytes.size());
    const LSTATUS status =
        RegQueryValueExW(key, wideName.c_str(), nullptr, &value.type, value.bytes.data(), &size);
    // Closed before the status is looked at, so the handle is released on the failing path too.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The query has overwritten size with the byte count of the value; without this cut the
    // comparison in ExpectRegSz would see the unused rest of the buffer.
    value.bytes.resize(size);
    return value;
  }

  static void ExpectRegSz(const char16_t *subKey, const char *name, REGSAM view,
                          const std::string &expected) {
    const auto value = Query(subKey, name, view);
    // This has to be an ASSERT: it returns before the next lines dereference an empty optional.
    ASSERT_TRUE(value.has_value()) << name;
    EXPECT_EQ(value->type, REG_SZ) << name;
    // The bytes are compared whole, so a lost NUL or a length counted in characters instead of
    // bytes fails here even when the visible text is right.
    EXPECT_EQ(value->bytes, RegSzBytes(expected)) << name;
  }

  static bool KeyExists(const char16_t *subKey, REGSAM view) {
    HKEY key = nullptr;
    if (OpenForQuery(subKey, view, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }

  void CreateSdkKeyInBothViews() const {
    CreateKey(kSdkKey, KEY_WOW64_64KEY);
    CreateKey(kSdkKey, KEY_WOW64_32KEY);
  }

  std::unique_ptr<GORMIKSettings> m_pStore;
};

TEST_F(RegistryValuesTest, PinCacheOn64BitWindowsIsWrittenInBothViews) {
  CreateSdkKeyInBothViews();
  EXPECT_EQ(m_pStore->SetPinCacheRegistry(false, /*is64BitWindows=*/true), ERROR_SUCCESS);
  ExpectRegSz(kSdkKey, "PINCACHE", KEY_WOW64_64KEY, "00000000");
  ExpectRegSz(kSdkKey, "PINCACHE", KEY_WOW64_32KEY, "00000000");
  // The second call overwrites the first value in both views, which shows that neither view keeps
  // a stale setting.
  EXPECT_EQ(m_pStore->SetPinCacheRegistry(true, true), ERROR_SUCCESS);
  ExpectRegSz(kSdkKey, "PINCACHE", KEY_WOW64_64KEY, "00000001");
  ExpectRegSz(kSdkKey, "PINCACHE", KEY_WOW64_32KEY, "00000001");
}

TEST_F(RegistryValuesTest, PinCacheThe32BitViewIsUntouchedWhenThe64BitWriteFails) {
  // Only the 32-bit view has the key, so the 64-bit write fails. The 32-bit write would have
  // succeeded, and the absent value below therefore proves that it was not tried.
  CreateKey(kSdkKey, KEY_WOW64_32KEY);
  EXPECT_EQ(m_pStore->SetPinCacheRegistry(true, /*is64BitWindows=*/true), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(Query(kSdkKey, "PINCACHE", KEY_WOW64_32KEY).has_value());
  EXPECT_FALSE(KeyExists(kSdkKey, KEY_WOW64_64KEY)) << "keys are never created";
}

TEST_F(RegistryValuesTest, PinCacheReportsTheFailed32BitWriteAfterThe64BitOne) {
  CreateKey(kSdkKey, KEY_WOW64_64KEY);
  EXPECT_EQ(m_pStore->SetPinCacheRegistry(false, /*is64BitWindows=*/true), ERROR_FILE_NOT_FOUND);
  // The 64-bit value stays although the call as a whole reports an error: the first write is not
  // rolled back when the second one fails.
  ExpectRegSz(kSdkKey, "PINCACHE", KEY_WOW64_64KEY, "00000000");
  EXPECT_FALSE(KeyExists(kSdkKey, KEY_WOW64_32KEY)) << "keys are never created";
}

TEST_F(RegistryValuesTest, PinCacheOn32BitWindowsGoesToTheDefaultView) {
  SetMachine(/*is64Bit=*/false, /*isAdministrator=*/true);
  CreateKey(kSdkKey, 0);
  EXPECT_EQ(m_pStore->SetPinCacheRegistry(true, /*is64BitWindows=*/false), ERROR_SUCCESS);
  ExpectRegSz(kSdkKey, "PINCACHE", 0, "00000001");
}

// The default view of the program is the 32-bit one on 64-bit Windows.
TEST_F(RegistryValuesTest, LogValuesLandInTheChosenView) {
  CreateSdkKeyInBothViews();
  struct Kind {
    LogKind kind;
    const char *enabledName;
    const char *locationName;
  };
  const Kind kinds[] = {{LogKindCsp, "CSPLOG", "CSPDIR"},
                        {LogKindPkcs11, "PKCLOG", "PKCDIR"},
                        {LogKindKsp, "KSPLOG", "KSPDIR"}};
  for (const Kind &k : kinds) {
    // The two views get different paths, so a write that lands in the wrong view cannot pass by
    // chance.
    const std::string path64 = std::string("/logs/64/") + k.locationName;
    // The bytes C3 A9 are one accented letter in UTF-8 and must reach the registry as the single
    // UTF-16 unit E9 00. Converting byte by byte would give two characters.
    const std::string path32 = std::string("/logs/caf\xC3\xA9/") + k.locationName;
    EXPECT_EQ(m_pStore->SetLogEnabledRegistryView(k.kind, true, /*view64=*/true), ERROR_SUCCESS);
    EXPECT_EQ(m_pStore->SetLogLocationRegistryView(k.kind, path64, true), ERROR_SUCCESS);
    // The setters without a view argument must write to the 32-bit view: the checks below find
    // "00000000" there, while the 64-bit view keeps the "00000001" written before.
    EXPECT_EQ(m_pStore->SetLogEnabledRegistry(k.kind, false), ERROR_SUCCESS);
    EXPECT_EQ(m_pStore->SetLogLocationRegistry(k.kind, wxString::FromUTF8(path32)), ERROR_SUCCESS);
    ExpectRegSz(kSdkKey, k.enabledName, KEY_WOW64_64KEY, "00000001");
    ExpectRegSz(kSdkKey, k.locationName, KEY_WOW64_64KEY, path64);
    ExpectRegSz(kSdkKey, k.enabledName, KEY_WOW64_32KEY, "00000000");
    ExpectRegSz(kSdkKey, k.locationName, KEY_WOW64_32KEY, path32);

    // Naming the 32-bit view explicitly reaches the same value as the default did, turning
    // "00000000" into "00000001".
    EXPECT_EQ(m_pStore->SetLogEnabledRegistryView(k.kind, true, /*view64=*/false), ERROR_SUCCESS);
    ExpectRegSz(kSdkKey, k.enabledName, KEY_WOW64_32KEY, "00000001");
  }
}

TEST_F(RegistryValuesTest, AnEmptyLogPathIsNeverWritten) {
  CreateSdkKeyInBothViews();
  // Both views get a path first, so the later checks can tell a refused write from one that stored
  // an empty text.
  ASSERT_EQ(m_pStore->SetLogLocationRegistry(LogKindKsp, "/old/KSP.LOG"), ERROR_SUCCESS);
  ASSERT_EQ(m_pStore->SetLogLocationRegistryView(LogKindKsp, "/old/KSP64.LOG", true), ERROR_SUCCESS);
  EXPECT_EQ(m_pStore->SetLogLocationRegistry(LogKindKsp, ""), -1);
  EXPECT_EQ(m_pStore->SetLogLocationRegistryView(LogKindKsp, "", true), -1);
  EXPECT_EQ(m_pStore->SetLogLocationRegistryView(LogKindCsp, "", false), -1);
  ExpectRegSz(kSdkKey, "KSPDIR", KEY_WOW64_32KEY, "/old/KSP.LOG");
  ExpectRegSz(kSdkKey, "KSPDIR", KEY_WOW64_64KEY, "/old/KSP64.LOG");
  // CSPDIR had no earlier value, so the refused write must not have created one either.
  EXPECT_FALSE(Query(kSdkKey, "CSPDIR", KEY_WOW64_32KEY).has_value());
}

TEST_F(RegistryValuesTest, KindsAndViewsOutOfRangeGiveMinusOneAndWriteNothing) {
  CreateSdkKeyInBothViews();
  for (const int bad : {-1, 3, 100}) {
    const auto kind = static_cast<LogKind>(bad);
    EXPECT_EQ(m_pStore->SetLogEnabledRegistry(kind, true), -1);
    EXPECT_EQ(m_pStore->SetLogEnabledRegistryView(kind, true, true), -1);
    EXPECT_EQ(m_pStore->SetLogLocationRegistry(kind, "/x"), -1);
    EXPECT_EQ(m_pStore->SetLogLocationRegistryView(kind, "/x", false), -1);
    // Here the kind plays no part and the same bad number serves as the view. Key, name and text
    // are all usable, so only the view can cause the -1.
    EXPECT_EQ(m_pStore->WriteRegistryString(kSdkKeyName, "PINCACHE", "00000001",
                                          static_cast<RegistryView>(bad)),
              -1);
  }
  EXPECT_FALSE(Query(kSdkKey, "PINCACHE", KEY_WOW64_32KEY).has_value());
  EXPECT_FALSE(Query(kSdkKey, "PINCACHE", KEY_WOW64_64KEY).has_value());
}

TEST_F(RegistryValuesTest, WriteRegistryStringCountsTheNulAndAnEmptyTextIsOneNul) {
  CreateSdkKeyInBothViews();
  EXPECT_EQ(m_pStore->WriteRegistryString(kSdkKeyName, "Sample", "abc", RegistryView64),
            ERROR_SUCCESS);
  EXPECT_EQ(m_pStore->WriteRegistryString(kSdkKeyName, "Sample", "", RegistryView32),
            ERROR_SUCCESS);
  const auto written = Query(kSdkKey, "Sample", KEY_WOW64_64KEY);
  ASSERT_TRUE(written.has_value());
  // Each character takes two bytes, low byte first: three characters and the NUL make 8 bytes.
  EXPECT_EQ(written->bytes, (std::vector<BYTE>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  const auto empty = Query(kSdkKey, "Sample", KEY_WOW64_32KEY);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->type, REG_SZ);
  // An empty text is still stored as a REG_SZ of two zero bytes, not as a value of length 0.
  EXPECT_EQ(empty->bytes, (std::vector<BYTE>{0, 0}));
}

TEST_F(RegistryValuesTest, StartupEntryHoldsTheQuotedLauncherPathOrNothing) {
  CreateKey(kRunKey, 0);
  const std::string launcher = settings_test::ExpectedProgramFolder() + "/TAVLENLauncher";
  EXPECT_EQ(m_pStore->SetLaunchAtStartupRegistry(true), ERROR_SUCCESS);
  // The quotes belong to the stored text: Windows runs the value as a command line, and without
  // them a folder name with a blank would split the path.
  ExpectRegSz(kRunKey, "BREVIL", 0, "\"" + launcher + "\"");
  EXPECT_EQ(m_pStore->SetLaunchAtStartupRegistry(false), ERROR_SUCCESS);
  // Switching the entry off empties the value but does not delete it; ExpectRegSz fails if the
  // value is missing.
  ExpectRegSz(kRunKey, "BREVIL", 0, "");
}

TEST_F(RegistryValuesTest, StartupEntryWithoutTheRunKeyFailsAndCreatesNothing) {
  EXPECT_EQ(m_pStore->SetLaunchAtStartupRegistry(true), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(kRunKey, 0));
}

// Every operation on the SDK key, each as the settings-apply thread would call it.
std::vector<std::function<LONG(GORMIKSettings &)>> SdkOperations() {
  // Each entry takes the store as its argument, so the list is built without one and both tests
  // below run the same calls. A new setter for the SDK key belongs here to be covered by the
  // missing-key and the missing-rights cases.
  return {
      [](GORMIKSettings &s) { return s.SetPinCacheRegistry(true, true); },
      [](GORMIKSettings &s) { return s.SetPinCacheRegistry(true, false); },
      [](GORMIKSettings &s) { return s.SetLogEnabledRegistry(LogKindCsp, true); },
      [](GORMIKSettings &s) { return s.SetLogEnabledRegistryView(LogKindPkcs11, true, true); },
      [](GORMIKSettings &s) { return s.SetLogEnabledRegistryView(LogKindKsp, false, false); },
      [](GORMIKSettings &s) { return s.SetLogLocationRegistry(LogKindCsp, "/l/csp"); },
      [](GORMIKSettings &s) { return s.SetLogLocationRegistryView(LogKindKsp, "/l/ksp", true); },
      [](GORMIKSettings &s) { return s.SetLogLocationRegistryView(LogKindPkcs11, "/l/p", false); },
  };
}

TEST_F(RegistryValuesTest, WithoutTheSdkKeyEveryWriteFailsWithFileNotFoundAndCreatesNothing) {
  for (const auto &operation : SdkOperations()) EXPECT_EQ(operation(*m_pStore), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(KeyExists(kSdkKey, KEY_WOW64_64KEY));
  EXPECT_FALSE(KeyExists(kSdkKey, KEY_WOW64_32KEY));
}

TEST_F(RegistryValuesTest, WithoutAdministratorRightsEveryWriteIsDenied) {
  // The keys are created while the machine still counts as having administrator rights, and they
  // must exist: otherwise the operations could fail with ERROR_FILE_NOT_FOUND, as in the test
  // above, and not for want of rights.
  CreateSdkKeyInBothViews();
  CreateKey(kRunKey, 0);
  SetMachine(/*is64Bit=*/true, /*isAdministrator=*/false);
  for (const auto &operation : SdkOperations()) EXPECT_EQ(operation(*m_pStore), ERROR_ACCESS_DENIED);
  EXPECT_EQ(m_pStore->SetLaunchAtStartupRegistry(true), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(Query(kSdkKey, "PINCACHE", KEY_WOW64_64KEY).has_value());
  EXPECT_FALSE(Query(kRunKey, "BREVIL", 0).has_value());
}

}  // namespace
