// RegGetValueW's type filter and string termination, and the buffer contract of both reads.
#include "registry_test_support.h"

#include <cstdlib>

namespace {

// Stores raw bytes under a chosen type and checks what the two read calls make of them. Store
// replaces one fixed value of the current user, so table-driven tests can reuse it for each case,
// and Get reads it back by path through RegGetValueW. That call filters by type, adds missing NULs
// and expands variables, while RegQueryValueExW returns the bytes as stored. The remaining tests
// call both directly, to control the buffer and the size passed in.
class RegistryGetValueTest : public SystemRootTest {
 protected:
  void Store(DWORD type, const std::vector<BYTE> &data) {
    const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Get");
    ASSERT_EQ(SetValue(key.get(), u"V", type, data), ERROR_SUCCESS);
  }
  ReadResult Get(DWORD flags) { return GetValue(HKEY_CURRENT_USER, u"Software\\Get", u"V", flags); }
};

TEST_F(RegistryGetValueTest, TheTypeFilterAcceptsOnlyTheTypesNamed) {
  // An expandable string counts as REG_SZ because it is expanded before the filter looks at it;
  // with RRF_NOEXPAND it stays REG_EXPAND_SZ and the string filter refuses it. Type 0x99 has no
  // filter bit of its own, so just RRF_RT_ANY lets it through.
  const struct {
    const char *label;
    DWORD stored;
    DWORD flags;
    LSTATUS expected;
  } cases[] = {
      {"string as string", REG_SZ, RRF_RT_REG_SZ, ERROR_SUCCESS},
      {"string as dword", REG_SZ, RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE},
      {"string as multi-string", REG_SZ, RRF_RT_REG_MULTI_SZ, ERROR_UNSUPPORTED_TYPE},
      {"dword as dword", REG_DWORD, RRF_RT_REG_DWORD, ERROR_SUCCESS},
      {"dword as either string", REG_DWORD, RRF_RT_REG_SZ | RRF_RT_REG_MULTI_SZ, ERROR_UNSUPPORTED_TYPE},
      {"multi-string as multi-string", REG_MULTI_SZ, RRF_RT_REG_MULTI_SZ, ERROR_SUCCESS},
      {"multi-string as string", REG_MULTI_SZ, RRF_RT_REG_SZ, ERROR_UNSUPPORTED_TYPE},
      {"binary as anything", REG_BINARY, RRF_RT_ANY, ERROR_SUCCESS},
      {"binary as dword", REG_BINARY, RRF_RT_REG_DWORD, ERROR_UNSUPPORTED_TYPE},
      {"qword as qword", REG_QWORD, RRF_RT_REG_QWORD, ERROR_SUCCESS},
      {"none as none", REG_NONE, RRF_RT_REG_NONE, ERROR_SUCCESS},
      {"unnamed type as anything", 0x99, RRF_RT_ANY, ERROR_SUCCESS},
      {"unnamed type as binary", 0x99, RRF_RT_REG_BINARY, ERROR_UNSUPPORTED_TYPE},
      {"expandable as string", REG_EXPAND_SZ, RRF_RT_REG_SZ, ERROR_SUCCESS},
      {"unexpanded as string", REG_EXPAND_SZ, RRF_RT_REG_SZ | RRF_NOEXPAND, ERROR_UNSUPPORTED_TYPE},
      {"unexpanded as expandable", REG_EXPAND_SZ, RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, ERROR_SUCCESS},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // The same four bytes serve all types, so the type alone decides the outcome. As a string they
    // are "1" and its NUL.
    Store(c.stored, {0x31, 0x00, 0x00, 0x00});
    EXPECT_EQ(Get(c.flags).status, c.expected);
    BYTE data[16] = {};
    DWORD size = sizeof data;
    // Get stops after its size query when that fails, so this call checks the filter with a real
    // buffer too. Sixteen bytes hold the longest result, the multi-string of six.
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"V", c.flags, nullptr, data, &size),
              c.expected);
  }
}

TEST_F(RegistryGetValueTest, StringsComeBackTerminatedAndQueriesAsStored) {
  // The length is given because a literal taken without it would end at the inner NUL, leaving
  // just "a".
  const std::vector<BYTE> a_b = Utf16Bytes(std::u16string_view(u"a\0b", 3));
  // An odd byte count is first filled up to a whole character: 41 00 42 becomes 41 00 42 00, and
  // the NUL makes six bytes. A multi-string needs two NULs at its end, so "a\0b" grows from 6
  // bytes to 10 and an empty one to 4. Numbers and binary data gain nothing.
  const struct {
    const char *label;
    DWORD type;
    std::vector<BYTE> stored;
    std::vector<BYTE> got;
  } cases[] = {
      {"string without NUL", REG_SZ, Utf16Bytes(u"00000001"),
       Utf16Bytes(std::u16string_view(u"00000001\0", 9))},
      {"string with NUL", REG_SZ, Utf16Bytes(std::u16string_view(u"abc\0", 4)),
       Utf16Bytes(std::u16string_view(u"abc\0", 4))},
      {"string of an odd byte count", REG_SZ, {0x41, 0x00, 0x42}, {0x41, 0x00, 0x42, 0x00, 0x00, 0x00}},
      {"empty string", REG_SZ, {}, {0x00, 0x00}},
      {"multi-string with one NUL", REG_MULTI_SZ, Utf16Bytes(std::u16string_view(u"a\0b\0", 4)),
       Utf16Bytes(std::u16string_view(u"a\0b\0\0", 5))},
      {"multi-string without NUL", REG_MULTI_SZ, a_b, Utf16Bytes(std::u16string_view(u"a\0b\0\0", 5))},
      {"multi-string with both", REG_MULTI_SZ, Utf16Bytes(std::u16string_view(u"a\0b\0\0", 5)),
       Utf16Bytes(std::u16string_view(u"a\0b\0\0", 5))},
      {"empty multi-string", REG_MULTI_SZ, {}, {0, 0, 0, 0}},
      {"dword", REG_DWORD, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"binary ending without NUL", REG_BINARY, {0x41, 0x00, 0x42}, {0x41, 0x00, 0x42}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    Store(c.type, c.stored);
    // Get sizes its buffer from the first call, so that call must already count the added NULs.
    const auto got = Get(RRF_RT_ANY);
    EXPECT_EQ(got.status, ERROR_SUCCESS);
    EXPECT_EQ(got.type, c.type);
    EXPECT_EQ(got.data, c.got);
    ScopedKey key;
    ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Get", KEY_READ, key), ERROR_SUCCESS);
    // The NULs belong to the read alone: the stored bytes stay as they were written.
    EXPECT_EQ(QueryValue(key.get(), u"V").data, c.stored);
  }
}

TEST_F(RegistryGetValueTest, AStringWrittenWithoutItsNulFitsEightCharactersAndTheNul) {
  SetMachine(true, true);
  {
    // The key is made in the 64-bit view, so the read below has to name the same view with
    // RRF_SUBKEY_WOW6464KEY.
    const auto key = CreatedKey(HKEY_LOCAL_MACHINE, u"Software\\Tarvonic Ltd.\\VELDA SDK",
                                KEY_ALL_ACCESS | KEY_WOW64_64KEY);
    ASSERT_EQ(SetValue(key.get(), u"PINCACHE", REG_SZ, Utf16Bytes(u"00000000")), ERROR_SUCCESS);
  }
  const DWORD flags = RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY;
  // Eight digits and the NUL make nine characters, 18 bytes, though just 16 bytes were stored.
  char16_t text[9] = {};
  DWORD size = sizeof text;
  DWORD type = 0;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\Tarvonic Ltd.\\VELDA SDK", u"PINCACHE", flags,
                         &type, text, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 18u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(std::u16string(text, 9), std::u16string(u"00000000\0", 9));

  // These 16 bytes would hold the stored data but not the added NUL, so the call must refuse and
  // report 18.
  char16_t small[8] = {};
  size = sizeof small;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, u"Software\\Tarvonic Ltd.\\VELDA SDK", u"PINCACHE", flags,
                         nullptr, small, &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 18u);
}

TEST_F(RegistryGetValueTest, ABufferTooSmallGetsTheSizeNeeded) {
  const auto stored = Utf16Bytes(u"abcdef");
  Store(REG_BINARY, stored);
  ScopedKey key;
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Get", KEY_READ, key), ERROR_SUCCESS);

  DWORD type = 0, size = 0;
  // Without a buffer the call is a pure size query and succeeds.
  EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, stored.size());
  EXPECT_EQ(type, REG_BINARY);

  // One byte short: 11 where 12 are needed.
  std::vector<BYTE> buffer(stored.size() - 1);
  size = DWORD(buffer.size());
  EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, nullptr, buffer.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, stored.size());
  // The size is both input and output. The failed call left 12 in it, which would overstate the
  // 11-byte buffer if it were not set again.
  size = DWORD(buffer.size());
  EXPECT_EQ(RegGetValueW(key.get(), nullptr, u"V", RRF_RT_ANY, nullptr, buffer.data(), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, stored.size());

  buffer.resize(stored.size() + 4);
  size = DWORD(buffer.size());
  // With room for 16 bytes, the size still comes back as the 12 written.
  EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, nullptr, buffer.data(), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, stored.size());
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), buffer.begin()));

  // With neither buffer nor size the call still succeeds and can be used to ask for the type.
  EXPECT_EQ(RegQueryValueExW(key.get(), u"V", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
}

TEST_F(RegistryGetValueTest, ZeroOnFailureClearsTheWholeBuffer) {
  Store(REG_SZ, Utf16Bytes(u"long enough text"));
  std::vector<BYTE> buffer(8, 0xAA);
  for (const DWORD filter : {RRF_RT_REG_SZ, RRF_RT_REG_DWORD}) {  // too small, wrong type
    // Refilled for each filter, so that zeros left by the first round cannot pass for the work of
    // the second. The text needs 34 bytes with its NUL, far more than these 8.
    std::fill(buffer.begin(), buffer.end(), 0xAA);
    DWORD size = DWORD(buffer.size());
    EXPECT_NE(RegGetValueW(HKEY_CURRENT_USER, u"Software\\Get", u"V", filter | RRF_ZEROONFAILURE,
                           nullptr, buffer.data(), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(buffer, std::vector<BYTE>(8, 0x00)) << filter;
  }
}

TEST_F(RegistryGetValueTest, ExpandableStringsAreExpandedUnlessAskedNotTo) {
  ASSERT_EQ(::setenv("VELDA_TEST_FOLDER", "/opt/velda", 1), 0);
  ::unsetenv("VELDA_TEST_UNSET");
  // Three uses of the percent sign: a set variable is replaced, an unset one keeps its name and
  // both signs, and a single sign stays as it is.
  const std::u16string stored = u"%VELDA_TEST_FOLDER%\\bin;%VELDA_TEST_UNSET%;100%";
  Store(REG_EXPAND_SZ, Utf16Bytes(stored));

  const auto expanded = Get(RRF_RT_REG_SZ);
  EXPECT_EQ(expanded.status, ERROR_SUCCESS);
  // The type reported is that of the expanded result, not the stored REG_EXPAND_SZ.
  EXPECT_EQ(expanded.type, REG_SZ);
  EXPECT_EQ(expanded.data, Utf16Bytes(std::u16string(u"/opt/velda\\bin;%VELDA_TEST_UNSET%;100%") + u'\0'));

  const auto kept = Get(RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND);
  EXPECT_EQ(kept.type, REG_EXPAND_SZ);
  EXPECT_EQ(kept.data, Utf16Bytes(stored + u'\0'));
}

}  // namespace
