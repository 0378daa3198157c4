// Who may do what: administrator rights for HKEY_LOCAL_MACHINE, the rights of a handle, bad
// handles and bad parameters.
#include "registry_test_support.h"

namespace {

constexpr const char16_t *kSdkKey = u"Software\\Tarvonic Ltd.\\VELDA SDK";

// The keys exist (made by an administrator); then the user is an ordinary one.
class NonAdministratorTest : public SystemRootTest {
 protected:
  // The order matters: the keys are made while the fixture still has the rights to do so, and
  // SetMachine takes them away afterwards. The key is created in the default view and again with
  // the 64-bit flag, because the tests open it both ways and a missing key would give not found
  // instead of denied.
  void SetUp() override {
    SystemRootTest::SetUp();
    CreatedKey(HKEY_LOCAL_MACHINE, kSdkKey);
    CreatedKey(HKEY_LOCAL_MACHINE, kSdkKey, KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    SetMachine(true, false);
  }
};

// A single writing right in the request is enough for the refusal, as KEY_ALL_ACCESS shows, which
// includes reading as well. The view flags grant nothing and change no outcome.
TEST_F(NonAdministratorTest, OpeningForWritingIsDenied) {
  const struct {
    REGSAM access;
    LSTATUS expected;
  } cases[] = {
      {KEY_SET_VALUE, ERROR_ACCESS_DENIED},
      {KEY_WRITE, ERROR_ACCESS_DENIED},
      {KEY_ALL_ACCESS, ERROR_ACCESS_DENIED},
      {KEY_CREATE_SUB_KEY, ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE | KEY_WOW64_32KEY, ERROR_ACCESS_DENIED},
      {KEY_SET_VALUE | KEY_WOW64_64KEY, ERROR_ACCESS_DENIED},
      {KEY_READ, ERROR_SUCCESS},
      {KEY_QUERY_VALUE | KEY_WOW64_64KEY, ERROR_SUCCESS},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.access);
    ScopedKey key;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, kSdkKey, c.access, key), c.expected);
    // A refused open must leave the key null, so that no caller can mistake it for a usable one.
    EXPECT_EQ(key != nullptr, c.expected == ERROR_SUCCESS);
  }
}

// KEY_SET_VALUE on an existing key is denied, so this result shows that the lookup comes first.
TEST_F(NonAdministratorTest, AMissingKeyIsNotFoundBeforeAccessIsChecked) {
  ScopedKey key;
  EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"Software\\Absent", KEY_SET_VALUE, key), ERROR_FILE_NOT_FOUND);
}

// RegOpenKeyW takes no access argument, so the missing right does not fail the open; it shows at
// the first write through the handle.
TEST_F(NonAdministratorTest, AKeyOfRegOpenKeyWCanBeReadButNotWritten) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kSdkKey, &raw), ERROR_SUCCESS);
  ScopedKey key(raw);
  EXPECT_EQ(SetValue(key.get(), u"PINCACHE", REG_SZ, Utf16Bytes(u"00000000")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(key.get(), u"PINCACHE"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(QueryValue(key.get(), u"PINCACHE").status, ERROR_FILE_NOT_FOUND);  // read, not denied
  // The predefined root handle is held to the same rule without having been opened.
  EXPECT_EQ(SetValue(HKEY_LOCAL_MACHINE, u"Root", REG_DWORD, {1, 0, 0, 0}), ERROR_ACCESS_DENIED);
}

TEST_F(NonAdministratorTest, CreatingUnderTheMachineIsDenied) {
  ScopedKey key;
  EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\New", key), ERROR_ACCESS_DENIED);
  // Asking only for reading does not help, as making the key is itself a change to the machine
  // hive.
  EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\New", key, KEY_READ), ERROR_ACCESS_DENIED);
  // The refused calls must not have left the key behind.
  EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"Software\\New", KEY_READ, key), ERROR_FILE_NOT_FOUND);
  DWORD disposition = 0;  // an existing key opens for reading
  EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, kSdkKey, key, KEY_READ, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Opening an existing key through the create call still checks the rights asked for.
  EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, kSdkKey, key, KEY_ALL_ACCESS), ERROR_ACCESS_DENIED);
}

TEST_F(NonAdministratorTest, TheUserHiveStaysWritable) {
  ScopedKey key;
  ASSERT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software\\Mine", key), ERROR_SUCCESS);
  EXPECT_EQ(SetValue(key.get(), u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // The same call that gave a read-only handle under the machine hive gives a writable one here.
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\Mine", &raw), ERROR_SUCCESS);
  ScopedKey again(raw);
  EXPECT_EQ(SetValue(again.get(), u"W", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
}

using RegistryRightsTest = SystemRootTest;

// Counterpart to the ordinary user's case: with administrator rights the handle from RegOpenKeyW
// also writes.
TEST_F(RegistryRightsTest, AnAdministratorWritesThroughRegOpenKeyW) {
  CreatedKey(HKEY_LOCAL_MACHINE, kSdkKey);
  HKEY raw = nullptr;
  ASSERT_EQ(RegOpenKeyW(HKEY_LOCAL_MACHINE, kSdkKey, &raw), ERROR_SUCCESS);
  ScopedKey key(raw);
  EXPECT_EQ(SetValue(key.get(), u"PINCACHE", REG_SZ, Utf16Bytes(u"00000001")), ERROR_SUCCESS);
}

// The key is in the user's own hive, so each refusal comes from the rights the handle was opened
// with, not from who asks.
TEST_F(RegistryRightsTest, AHandleOnlyDoesWhatItWasOpenedFor) {
  CreatedKey(HKEY_CURRENT_USER, u"Software\\Rights");
  ScopedKey reader, writer;
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Rights", KEY_READ, reader), ERROR_SUCCESS);
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Rights", KEY_SET_VALUE, writer), ERROR_SUCCESS);
  EXPECT_EQ(SetValue(reader.get(), u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueW(reader.get(), u"V"), ERROR_ACCESS_DENIED);
  ScopedKey child;
  EXPECT_EQ(CreateKey(reader.get(), u"Child", child), ERROR_ACCESS_DENIED);
  ASSERT_EQ(SetValue(writer.get(), u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  // The right to set values does not include querying them, and RegGetValueW is checked separately
  // because it is a second way to read.
  EXPECT_EQ(QueryValue(writer.get(), u"V").status, ERROR_ACCESS_DENIED);
  DWORD size = 4;
  DWORD data = 0;
  EXPECT_EQ(RegGetValueW(writer.get(), nullptr, u"V", RRF_RT_ANY, nullptr, &data, &size), ERROR_ACCESS_DENIED);
  // The DWORD 1 is stored with its low byte first, and reads back through the handle that could
  // not write it.
  EXPECT_EQ(QueryValue(reader.get(), u"V").data, (std::vector<BYTE>{1, 0, 0, 0}));
}

// Three kinds of bad handle go through each call in the loop: one already closed, null, and a
// made-up number.
TEST_F(RegistryRightsTest, BadHandlesAreRefused) {
  HKEY raw = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Closed", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &raw, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCloseKey(raw), ERROR_SUCCESS);
  const HKEY madeUp = reinterpret_cast<HKEY>(std::uintptr_t{0x1234});
  for (const HKEY bad : {raw, static_cast<HKEY>(nullptr), madeUp}) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
    HKEY opened = nullptr;
    EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(bad, u"x", 0, KEY_READ, &opened), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyW(bad, nullptr, &opened), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCreateKeyExW(bad, u"x", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetValue(bad, u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_INVALID_HANDLE);
    EXPECT_EQ(QueryValue(bad, u"V").status, ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetValue(bad, nullptr, u"V", RRF_RT_ANY).status, ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegDeleteValueW(bad, u"V"), ERROR_INVALID_HANDLE);
  }
}

// Closing a predefined root succeeds, even twice, and releases nothing: a key can still be created
// under it.
TEST_F(RegistryRightsTest, ThePredefinedRootsOutliveClosing) {
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  ScopedKey key;
  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software\\StillThere", key), ERROR_SUCCESS);
}

TEST_F(RegistryRightsTest, BadParametersAreRefused) {
  const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Params");
  // The value must exist, or some of the calls below could fail with not found instead.
  ASSERT_EQ(SetValue(key.get(), u"V", REG_SZ, Utf16Bytes(u"x")), ERROR_SUCCESS);
  HKEY out = nullptr;
  DWORD size = 4, data = 0, reserved = 0;
  // The calls run while this array is being filled, in the order listed; the loop further down
  // only compares the stored results. RegGetValueW, for one, refuses RRF_RT_REG_EXPAND_SZ unless
  // RRF_NOEXPAND comes with it, and refuses a type mask of 0.
  const struct {
    const char *label;
    LSTATUS status;
  } cases[] = {
      {"no result pointer", RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0, KEY_READ, nullptr)},
      {"both views", RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 0,
                                   KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, &out)},
      {"open options", RegOpenKeyExW(HKEY_CURRENT_USER, u"Software", 1, KEY_READ, &out)},
      {"empty name in a path", RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\\\Params", 0, KEY_READ, &out)},
      {"leading backslash", RegOpenKeyExW(HKEY_CURRENT_USER, u"\\Software", 0, KEY_READ, &out)},
      {"trailing backslash", RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\", 0, KEY_READ, &out)},
      {"create without a sub-key", RegCreateKeyExW(HKEY_CURRENT_USER, nullptr, 0, nullptr, 0,
                                                   KEY_ALL_ACCESS, nullptr, &out, nullptr)},
      {"create options", RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\V", 0, nullptr, 1,
                                         KEY_ALL_ACCESS, nullptr, &out, nullptr)},
      {"data missing", RegSetValueExW(key.get(), u"V", 0, REG_BINARY, nullptr, 4)},
      {"buffer without size", RegQueryValueExW(key.get(), u"V", nullptr, nullptr,
                                               reinterpret_cast<BYTE *>(&data), nullptr)},
      {"reserved given", RegQueryValueExW(key.get(), u"V", &reserved, nullptr, nullptr, &size)},
      {"no type allowed", RegGetValueW(key.get(), nullptr, u"V", 0, nullptr, nullptr, &size)},
      {"expandable not kept", RegGetValueW(key.get(), nullptr, u"V", RRF_RT_REG_EXPAND_SZ, nullptr,
                                           nullptr, &size)},
      {"both sub-key views", RegGetValueW(key.get(), u"", u"V",
                                          RRF_RT_ANY | RRF_SUBKEY_WOW6432KEY | RRF_SUBKEY_WOW6464KEY,
                                          nullptr, nullptr, &size)},
      {"get buffer without size", RegGetValueW(key.get(), nullptr, u"V", RRF_RT_ANY, nullptr, &data, nullptr)},
  };
  for (const auto &c : cases) EXPECT_EQ(c.status, ERROR_INVALID_PARAMETER) << c.label;
  // The opening and creating calls share this one result handle, and a refused call must not store
  // anything in it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(QueryValue(key.get(), u"V").data, Utf16Bytes(u"x"));  // nothing was changed
}

}  // namespace
