// The 32-bit and 64-bit views of HKEY_LOCAL_MACHINE: apart on a 64-bit machine, one on a
// 32-bit machine; the user hive has no views.
#include "registry_test_support.h"

namespace {

using RegistryViewsTest = SystemRootTest;

// REG_DWORD data is four bytes with the lowest first, so Dword(64) is {64, 0, 0, 0}. One BYTE is
// enough for the small numbers these tests use.
std::vector<BYTE> Dword(BYTE low) { return {low, 0, 0, 0}; }

// The view flag is joined to the access rights, so passing 0 asks for no particular view. A failed
// ASSERT here leaves only this helper; the calling test runs on.
void WriteIn(HKEY root, REGSAM view, BYTE value) {
  const auto key = CreatedKey(root, u"Software\\Viewed", KEY_ALL_ACCESS | view);
  ASSERT_EQ(SetValue(key.get(), u"V", REG_DWORD, Dword(value)), ERROR_SUCCESS);
}

// A failed open is handed back in status with no data, so a test can check for an absent key and
// for a value with the same helper.
ReadResult ReadIn(HKEY root, REGSAM view) {
  ScopedKey key;
  ReadResult result;
  result.status = OpenKey(root, u"Software\\Viewed", KEY_READ | view, key);
  if (result.status != ERROR_SUCCESS) return result;
  return QueryValue(key.get(), u"V");
}

TEST_F(RegistryViewsTest, TheViewsOfA64BitMachineAreKeptApart) {
  SetMachine(true, true);
  WriteIn(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, 64);
  EXPECT_EQ(ReadIn(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadIn(HKEY_LOCAL_MACHINE, 0).status, ERROR_FILE_NOT_FOUND);

  WriteIn(HKEY_LOCAL_MACHINE, 0, 32);  // no flag: the 32-bit program's view
  EXPECT_EQ(ReadIn(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY).data, Dword(32));
  EXPECT_EQ(ReadIn(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY).data, Dword(64));
  // Each view is kept in a file of its own, which is why the two writes to one path did not
  // overwrite each other.
  EXPECT_TRUE(ExistsInRoot("registry/HKLM-64.reg"));
  EXPECT_TRUE(ExistsInRoot("registry/HKLM-32.reg"));

  // GetValue opens the subkey itself and so takes the view from its RRF flags, not from an access
  // mask.
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Software\\Viewed", u"V", RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY).data,
            Dword(64));
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Software\\Viewed", u"V", RRF_RT_ANY | RRF_SUBKEY_WOW6432KEY).data,
            Dword(32));
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Software\\Viewed", u"V", RRF_RT_ANY).data, Dword(32));
}

TEST_F(RegistryViewsTest, AKeyBelowAnOpenKeyStaysInItsView) {
  SetMachine(true, true);
  WriteIn(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, 64);
  // Both views now hold the same path with different numbers, so the number read tells which view
  // answered.
  WriteIn(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, 32);
  ScopedKey software;
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"Software", KEY_READ | KEY_WOW64_64KEY, software), ERROR_SUCCESS);
  // ReadIn adds Software\Viewed below the open Software key, which asks for
  // Software\Software\Viewed.
  EXPECT_EQ(ReadIn(software.get(), 0).status, ERROR_FILE_NOT_FOUND);  // path is relative
  ScopedKey viewed;
  // No view flag is given here. From the root that would lead to 32; reading 64 shows that the
  // view came from the parent handle.
  ASSERT_EQ(OpenKey(software.get(), u"Viewed", KEY_READ, viewed), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(viewed.get(), u"V").data, Dword(64));
  EXPECT_EQ(GetValue(software.get(), u"Viewed", u"V", RRF_RT_ANY).data, Dword(64));
  // An explicit flag wins over the view of the handle, even for a key below it.
  EXPECT_EQ(GetValue(software.get(), u"Viewed", u"V", RRF_RT_ANY | RRF_SUBKEY_WOW6432KEY).data, Dword(32));
}

TEST_F(RegistryViewsTest, A32BitMachineHasOneView) {
  SetMachine(false, true);
  WriteIn(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, 1);
  // The elements of a braced list must share one type, hence REGSAM{0} and not a plain 0.
  for (const REGSAM view : {REGSAM{0}, KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    EXPECT_EQ(ReadIn(HKEY_LOCAL_MACHINE, view).data, Dword(1)) << view;
  }
  // Writing through the other flag changes the same value from 1 to 2, so the flags are accepted
  // but select nothing.
  WriteIn(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, 2);
  EXPECT_EQ(ReadIn(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY).data, Dword(2));
  EXPECT_EQ(GetValue(HKEY_LOCAL_MACHINE, u"Software\\Viewed", u"V", RRF_RT_ANY | RRF_SUBKEY_WOW6464KEY).data,
            Dword(2));
  EXPECT_FALSE(ExistsInRoot("registry/HKLM-64.reg"));
}

TEST_F(RegistryViewsTest, TheUserHiveIsTheSameInBothViews) {
  SetMachine(true, true);
  WriteIn(HKEY_CURRENT_USER, KEY_WOW64_64KEY, 5);
  EXPECT_EQ(ReadIn(HKEY_CURRENT_USER, KEY_WOW64_32KEY).data, Dword(5));
  EXPECT_EQ(ReadIn(HKEY_CURRENT_USER, 0).data, Dword(5));
}

}  // namespace
