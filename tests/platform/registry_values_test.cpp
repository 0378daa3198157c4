// Values keep their type and exact bytes, names compare without ASCII case, reads see the
// file as it is now.
#include "registry_test_support.h"

#include <sys/stat.h>

namespace {

// Follows values from a set call through the hive's text file and back to a read. Most tests write
// through one handle and read through another or by path; others compare the text on disk or put
// their own text there. Keys of the local machine end up in registry/HKLM-32.reg in these tests
// and those of the current user in registry/HKCU.reg.
constexpr const char16_t *kSdkKey = u"Software\\Tarvonic Ltd.\\VELDA SDK";

struct StoredCase {
  const char *label;
  // Null stands for the key's default value.
  const char16_t *name;
  DWORD type;
  std::vector<BYTE> data;
};

std::vector<BYTE> EveryByte() {
  std::vector<BYTE> bytes;
  // The counter is an int because a BYTE would wrap from 255 to 0 and the loop would never end.
  for (int b = 0; b < 256; ++b) bytes.push_back(BYTE(b));
  return bytes;
}

// Several lengths do not suit their type on purpose, such as a DWORD of one byte or a string of
// three: the data must come back as given, neither padded nor refused. The names all differ, so
// the cases can live side by side in one key.
std::vector<StoredCase> StoredCases() {
  return {
      {"no data", u"None", REG_NONE, {}},
      {"string without its NUL", u"Sz", REG_SZ, Utf16Bytes(u"00000001")},
      {"string with its NUL", u"SzNul", REG_SZ, Utf16Bytes(std::u16string_view(u"abc\0", 4))},
      {"string of an odd byte count", u"SzOdd", REG_SZ, {0x41, 0x00, 0x42}},
      {"empty string", u"SzEmpty", REG_SZ, {}},
      {"expandable string", u"Expand", REG_EXPAND_SZ, Utf16Bytes(u"%HOME%\\x")},
      {"every byte value", u"Binary", REG_BINARY, EveryByte()},
      {"empty binary", u"BinaryEmpty", REG_BINARY, {}},
      {"dword", u"Dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"dword of one byte", u"DwordShort", REG_DWORD, {0x01}},
      {"multi-string", u"Multi", REG_MULTI_SZ, Utf16Bytes(std::u16string_view(u"a\0bc\0\0", 6))},
      {"qword", u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 0x80}},
      {"type without a name", u"Odd", 0x12345678, {0xDE, 0xAD}},
      {"the default value", nullptr, REG_SZ, Utf16Bytes(u"default")},
  };
}

using RegistryValuesTest = SystemRootTest;

TEST_F(RegistryValuesTest, EveryTypeReadsBackWithItsExactBytes) {
  {
    // The inner block closes this handle, so the values are read back through a key opened afresh.
    const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\RoundTrip");
    for (const auto &stored : StoredCases()) {
      ASSERT_EQ(SetValue(key.get(), stored.name, stored.type, stored.data), ERROR_SUCCESS) << stored.label;
    }
  }
  ScopedKey key;
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\RoundTrip", KEY_READ, key), ERROR_SUCCESS);
  for (const auto &stored : StoredCases()) {
    SCOPED_TRACE(stored.label);
    const auto read = QueryValue(key.get(), stored.name);
    EXPECT_EQ(read.status, ERROR_SUCCESS);
    EXPECT_EQ(read.type, stored.type);
    EXPECT_EQ(read.data, stored.data);
  }
}

TEST_F(RegistryValuesTest, AnyNameReadsBackUnchanged) {
  // Many of these characters mean something in the hive's text: quotes, brackets, equals signs,
  // percent signs and line ends. "%0041" looks like an escape already and must not come back as
  // "A". A lone surrogate has no valid UTF-8 form, so it needs care of its own.
  const char16_t *names[] = {
      u"quote\"d",   u"per%cent",      u"%0041",        u"new\nline", u"tab\tand\x7F",
      u"[x]=y:z",    u"back\\slash",   u"Gr\u00FC\u00DFe", u"\U0001F600 pair",
      u"lone \xD800 high", u"lone \xDC00 low", u" spaced ",
  };
  // The name holds the characters that end a section or a value name; the backslash before the
  // Cyrillic part starts a subkey.
  const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\odd]key=\"%name\"\\\u043A\u043B\u044E\u0447");
  for (std::size_t i = 0; i < std::size(names); ++i) {
    // The index is the data, so two names that were mixed up would show as a wrong number.
    ASSERT_EQ(SetValue(key.get(), names[i], REG_DWORD, {BYTE(i), 0, 0, 0}), ERROR_SUCCESS);
  }
  ScopedKey reopened;
  // Just the ASCII letters change case here; the Cyrillic part is spelled as before.
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"software\\ODD]KEY=\"%NAME\"\\\u043A\u043B\u044E\u0447",
                    KEY_READ, reopened),
            ERROR_SUCCESS);
  for (std::size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    const auto read = QueryValue(reopened.get(), names[i]);
    ASSERT_EQ(read.status, ERROR_SUCCESS);
    EXPECT_EQ(read.data, (std::vector<BYTE>{BYTE(i), 0, 0, 0}));
  }
}

TEST_F(RegistryValuesTest, NamesIgnoreAsciiCaseAndKeepTheFirstSpelling) {
  {
    const auto key = CreatedKey(HKEY_LOCAL_MACHINE, kSdkKey);
    ASSERT_EQ(SetValue(key.get(), u"PinCache", REG_SZ, Utf16Bytes(u"1")), ERROR_SUCCESS);
    // This replaces the data of PinCache rather than adding a second value.
    ASSERT_EQ(SetValue(key.get(), u"PINCACHE", REG_SZ, Utf16Bytes(u"0")), ERROR_SUCCESS);
    const auto sub = CreatedKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\tarvonic ltd.\\velda sdk\\Logs");
  }
  ScopedKey key;
  ASSERT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\tarvonic LTD.\\velda sdk", KEY_READ, key),
            ERROR_SUCCESS);
  const auto read = QueryValue(key.get(), u"pincache");
  EXPECT_EQ(read.status, ERROR_SUCCESS);
  EXPECT_EQ(read.data, Utf16Bytes(u"0"));

  const auto text = ReadText("registry/HKLM-32.reg");
  // 30,00 is the "0" of the second write, filed under the name of the first.
  EXPECT_NE(text.find("\"PinCache\"=REG_SZ:30,00\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("PINCACHE"), std::string::npos) << text;
  // Logs was created through a path in other case, yet its section repeats the spelling its
  // parents already had.
  EXPECT_NE(text.find("[Software\\Tarvonic Ltd.\\VELDA SDK\\Logs]\n"), std::string::npos) << text;
}

// The capital and small E with acute, C9 and E9, differ by 0x20 just as ASCII letters do, so
// folding by that bit alone would merge them into one value.
TEST_F(RegistryValuesTest, OnlyAsciiLettersFoldTheirCase) {
  const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Letters");
  ASSERT_EQ(SetValue(key.get(), u"\u00C9", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key.get(), u"\u00E9", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(key.get(), u"\u00C9").data, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(QueryValue(key.get(), u"\u00E9").data, (std::vector<BYTE>{2, 0, 0, 0}));
}

TEST_F(RegistryValuesTest, TheFileIsReadableText) {
  const auto key = CreatedKey(HKEY_LOCAL_MACHINE, kSdkKey);
  ASSERT_EQ(SetValue(key.get(), u"PINCACHE", REG_SZ, Utf16Bytes(u"00000001")), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key.get(), u"dwUseProviderCache", REG_DWORD, {0, 0, 0, 0}), ERROR_SUCCESS);
  const auto text = ReadText("registry/HKLM-32.reg");
  // The leading line break ties the section to the start of a line. Strings are written as bytes,
  // low byte first: seven times 30,00 for the zeros, then 31,00.
  EXPECT_NE(text.find("\n[Software\\Tarvonic Ltd.\\VELDA SDK]\n"
                      "\"PINCACHE\"=REG_SZ:30,00,30,00,30,00,30,00,30,00,30,00,30,00,31,00\n"
                      "\"dwUseProviderCache\"=REG_DWORD:00,00,00,00\n"),
            std::string::npos)
      << text;
  // Software was never created by itself, but a key made on the way to another gets its own
  // section.
  EXPECT_NE(text.find("\n[Software]\n"), std::string::npos) << text;
}

TEST_F(RegistryValuesTest, AHandWrittenFileIsRead) {
  // Covers what an editor may leave behind: a comment, CRLF line ends, a type given as a number,
  // hex digits in capitals, and an empty name for the default value.
  WriteText("registry/HKLM-32.reg",
            "; written by hand\r\n"
            "[System\\Providers]\r\n"
            "\"Default Key Length\"=REG_DWORD:00,08,00,00\r\n"
            "\"\"=0x00000005:AB\r\n");
  const auto length = GetValue(HKEY_LOCAL_MACHINE, u"System\\Providers", u"Default Key Length", RRF_RT_REG_DWORD);
  EXPECT_EQ(length.status, ERROR_SUCCESS);
  // The low byte comes first, so 00,08,00,00 is 0x800, or 2048.
  EXPECT_EQ(length.data, (std::vector<BYTE>{0x00, 0x08, 0x00, 0x00}));
  const auto unnamed = GetValue(HKEY_LOCAL_MACHINE, u"System\\Providers", nullptr, RRF_RT_ANY);
  EXPECT_EQ(unnamed.type, 5u);
  EXPECT_EQ(unnamed.data, (std::vector<BYTE>{0xAB}));
  ScopedKey parent;  // a key above a section exists even without a section of its own
  EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"System", KEY_READ, parent), ERROR_SUCCESS);
}

TEST_F(RegistryValuesTest, MissingKeysAndValuesAreNotFound) {
  const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Present");
  struct stat before {};
  ASSERT_EQ(::stat(PathInRoot("registry/HKCU.reg").c_str(), &before), 0);
  // A made-up handle that is never used: the check for null below proves that the failed open
  // cleared it.
  HKEY missing = reinterpret_cast<HKEY>(0x1);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Absent", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  EXPECT_EQ(RegOpenKeyW(HKEY_CURRENT_USER, u"Software\\Present\\Deeper", &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryValue(key.get(), u"Absent").status, ERROR_FILE_NOT_FOUND);
  // The default value is missing like any other until it is set.
  EXPECT_EQ(QueryValue(key.get(), nullptr).status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, u"Software\\Present", u"Absent", RRF_RT_ANY).status,
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetValue(HKEY_CURRENT_USER, u"Software\\Absent", u"Absent", RRF_RT_ANY).status,
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key.get(), u"Absent"), ERROR_FILE_NOT_FOUND);
  struct stat after {};  // a failed change leaves the file alone: it was not replaced
  ASSERT_EQ(::stat(PathInRoot("registry/HKCU.reg").c_str(), &after), 0);
  // A successful change puts a new file in place, with a new inode.
  EXPECT_EQ(after.st_ino, before.st_ino);
}

TEST_F(RegistryValuesTest, DeletedValuesAreGone) {
  const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Deleting");
  ASSERT_EQ(SetValue(key.get(), u"Gone", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(key.get(), u"Kept", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
  // Deleting ignores case as well; the second attempt then has to find nothing.
  EXPECT_EQ(RegDeleteValueW(key.get(), u"GONE"), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(key.get(), u"Gone").status, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueW(key.get(), u"Gone"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(QueryValue(key.get(), u"Kept").data, (std::vector<BYTE>{2, 0, 0, 0}));
}

TEST_F(RegistryValuesTest, CreatingMakesTheKeysOnTheWay) {
  ScopedKey key;
  DWORD disposition = 0;
  // One call makes A, A\B and A\B\C, and the disposition speaks of the last.
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, u"A\\B\\C", key, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  for (const char16_t *path : {u"A", u"a\\b", u"A\\B\\C"}) {
    ScopedKey opened;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, path, KEY_READ, opened), ERROR_SUCCESS);
  }
  ScopedKey again;
  // Another spelling of the same path must open the existing key, not make a second one.
  ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, u"a\\b\\c", again, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  ScopedKey below;  // relative to an open key
  ASSERT_EQ(CreateKey(again.get(), u"D", below, KEY_ALL_ACCESS, &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ScopedKey opened;
  // The key made relative to a handle must also be found by its full path.
  EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"A\\B\\C\\D", KEY_READ, opened), ERROR_SUCCESS);
}

TEST_F(RegistryValuesTest, EveryReadSeesTheFileAsItIsNow) {
  const auto writer = CreatedKey(HKEY_CURRENT_USER, u"Software\\Fresh");
  ASSERT_EQ(SetValue(writer.get(), u"V", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ScopedKey reader;
  // Opened before the second write, so the handle must not hold on to the values as they were when
  // it was opened.
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Fresh", KEY_READ, reader), ERROR_SUCCESS);
  ASSERT_EQ(SetValue(writer.get(), u"V", REG_DWORD, {2, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(QueryValue(reader.get(), u"V").data, (std::vector<BYTE>{2, 0, 0, 0}));

  // Another program replaces the file: the open handle reads the new one.
  WriteText("registry/HKCU.reg", "[Software\\Fresh]\n\"V\"=REG_DWORD:03,00,00,00\n");
  EXPECT_EQ(QueryValue(reader.get(), u"V").data, (std::vector<BYTE>{3, 0, 0, 0}));
}

TEST_F(RegistryValuesTest, AnEmptySubKeyOpensTheSameKeyAsANewHandle) {
  const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Same");
  ASSERT_EQ(SetValue(key.get(), u"V", REG_DWORD, {7, 0, 0, 0}), ERROR_SUCCESS);
  // The cast gives both list elements the same type; a bare nullptr beside a string would not
  // compile here.
  for (const char16_t *subKey : {static_cast<const char16_t *>(nullptr), u""}) {
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyW(key.get(), subKey, &raw), ERROR_SUCCESS);
    ScopedKey same(raw);
    // The handles must differ, because this one closes at the end of the round while the first is
    // used again in the next.
    EXPECT_NE(same.get(), key.get());
    EXPECT_EQ(QueryValue(same.get(), u"V").data, (std::vector<BYTE>{7, 0, 0, 0}));
  }
}

}  // namespace
