// Pieces of the provider on their own: the trace log object, the status mapping and the
// reader names of slots.
#include "provider_fixture.h"

#include "debug_class.h"
#include "slot_selection.h"
#include "status_mapping.h"

#include "platform/registry.h"
#include "platform/registry_key.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace ksptest {
namespace {

using velstor::DebugClass;

class DebugClassTest : public ProviderTest {
 protected:
  // Binary mode keeps the line ends as they were written. A file that does not exist gives "" just
  // like an empty one, so tests can compare the text without asking first whether the log was
  // created.
  std::string FileText() const {
    std::ifstream in(LogPath(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

// One registry setting and the state expected from it. The value is stored as given, so a text
// must bring its own terminator. The member what also becomes the test's name suffix, which allows
// only letters, digits and underscores and no duplicates.
struct SwitchCase {
  const char *what;
  DWORD type;  // REG_NONE: KSPLOG absent
  std::u16string value;
  bool withPath;
  bool enabled;
};

std::ostream &operator<<(std::ostream &out, const SwitchCase &c) { return out << c.what; }

class LogSwitchTest : public DebugClassTest, public ::testing::WithParamInterface<SwitchCase> {};

// The registry is filled before the log is built, because the constructor is what reads it. The
// test then reverses the switch and writes again: a log that was on goes on writing, and one that
// was off stays silent although switch and path would now both allow it.
TEST_P(LogSwitchTest, DecidesOnceWhenBuilt) {
  const SwitchCase &c = GetParam();
  if (c.type != REG_NONE) SetRaw(kSdkKey, u"KSPLOG", c.type, c.value);
  if (c.withPath) SetString(kSdkKey, u"KSPDIR", Wide(LogPath()));
  DebugClass log;
  EXPECT_EQ(log.Enabled(), c.enabled);
  log.Log("probe line");
  // The exact comparison also shows that a log built without an argument writes no start line.
  EXPECT_EQ(FileText(), c.enabled ? "probe line\n" : "");
  EXPECT_NE(DebugOutput().find("probe line"), std::string::npos);

  // A change afterwards reaches only logs built later.
  SetString(kSdkKey, u"KSPLOG", c.enabled ? u"00000000" : u"00000001");
  SetString(kSdkKey, u"KSPDIR", Wide(LogPath()));
  log.Log("second line");
  EXPECT_EQ(FileText(), c.enabled ? "probe line\nsecond line\n" : "");
}

// Two UTF-16 units make the four bytes of a little-endian DWORD of 1. The length is given because
// the literal would otherwise end at its zero unit. The number is not zero, so the case is off
// because of its type alone.
const std::u16string kDword(u"\x0001\x0000", 2);

// Among these texts only eight zeros switch the log off by their content; "0", "yes" and an empty
// string all leave it on. Length matters too: fifteen characters and the terminator are 32 bytes
// and still count, sixteen are 34 bytes and leave the log off.
INSTANTIATE_TEST_SUITE_P(
    Values, LogSwitchTest,
    ::testing::Values(SwitchCase{"On", REG_SZ, u"00000001" + std::u16string(1, u'\0'), true, true},
                      SwitchCase{"Zero", REG_SZ, std::u16string(u"0") + u'\0', true, true},
                      SwitchCase{"Empty", REG_SZ, std::u16string(1, u'\0'), true, true},
                      SwitchCase{"OtherText", REG_SZ, std::u16string(u"yes") + u'\0', true, true},
                      SwitchCase{"FifteenCharacters", REG_SZ, std::u16string(15, u'1') + u'\0', true, true},
                      SwitchCase{"SixteenCharacters", REG_SZ, std::u16string(16, u'1') + u'\0', true, false},
                      SwitchCase{"Off", REG_SZ, u"00000000" + std::u16string(1, u'\0'), true, false},
                      SwitchCase{"NotAString", REG_DWORD, kDword, true, false},
                      SwitchCase{"Absent", REG_NONE, u"", true, false},
                      SwitchCase{"OnWithoutPath", REG_SZ, u"00000001" + std::u16string(1, u'\0'), false, false}),
    [](const ::testing::TestParamInfo<SwitchCase> &info) { return info.param.what; });

TEST_F(DebugClassTest, OnlyThe64BitViewSwitchesTheLog) {
  for (const REGSAM view : {KEY_WOW64_32KEY}) {
    const platform::RegistryKey key(HKEY_LOCAL_MACHINE, kSdkKey, KEY_SET_VALUE | view);
    ASSERT_TRUE(key);
    const std::u16string on = u"00000001";
    const std::u16string path = Wide(LogPath());
    // The size of a REG_SZ value is in bytes and includes the terminator: (8 + 1) * 2 = 18 for
    // this switch.
    ASSERT_EQ(RegSetValueExW(key.Get(), u"KSPLOG", 0, REG_SZ, reinterpret_cast<const BYTE *>(on.c_str()),
                             (on.size() + 1) * 2),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key.Get(), u"KSPDIR", 0, REG_SZ, reinterpret_cast<const BYTE *>(path.c_str()),
                             (path.size() + 1) * 2),
              ERROR_SUCCESS);
  }
  // The 32-bit view now holds a complete setting that would turn the log on, and it has no effect.
  // The check after EnableLog is the counterpart, showing that the constructor does report an
  // enabled log in this setup.
  EXPECT_FALSE(DebugClass().Enabled());
  EnableLog();
  EXPECT_TRUE(DebugClass().Enabled());
}

TEST_F(DebugClassTest, AMissingFolderOnlyLosesTheFileLines) {
  SetString(kSdkKey, u"KSPLOG", u"00000001");
  const std::string path = Root() + "/missing/ksp.log";
  SetString(kSdkKey, u"KSPDIR", Wide(path));
  // Passing true asks for the start line, so the constructor's own write meets the missing folder
  // as well as the later Log call.
  DebugClass log(true);
  log.Log("still traced");
  struct stat info {};
  EXPECT_NE(::stat(path.c_str(), &info), 0);
  EXPECT_NE(DebugOutput().find("still traced"), std::string::npos);
}

TEST_F(DebugClassTest, StartLineOnlyWhenAskedAndARemovedFileIsCreatedAgain) {
  EnableLog();
  DebugClass plain;
  EXPECT_EQ(FileText(), "");
  DebugClass withStart(true);
  const std::string text = FileText();
  const std::string head = "\n\n" + std::string(66, '*') + " LOG START - ";
  // The time in the middle cannot be predicted, so only the head and the tail of the text are
  // compared.
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");  // ctime's line end, then the format's

  // Both logs are still alive when the file goes. The next line can only show up if the path is
  // opened again after the removal; a descriptor kept open would write into the deleted file.
  std::remove(LogPath().c_str());
  plain.Log("after removal");
  EXPECT_EQ(FileText(), "after removal\n");
}

TEST_F(DebugClassTest, ComposedLinesAndTheirCaps) {
  EnableLog();
  DebugClass log;
  // 600 bytes exceed the cap of 500. Each byte shown takes three characters, "AB ", so the line
  // has the 7 of its label and 1500 more.
  const std::vector<BYTE> bytes(600, 0xAB);
  log.LogBytes("Bytes: ", bytes.data(), bytes.size());
  log.LogBytes("None: ", bytes.data(), 0);
  log.LogBytes("Null: ", nullptr, 5);
  log.LogHex("Hex: ", 0xABCD);
  // The wide text is capped at 511 bytes, so 600 letters come out as 511.
  const std::u16string longText(600, u'x');
  log.LogWideString("Wide: ", longText.c_str());
  log.LogWideString("Missing: ", nullptr);
  // 300 characters would need 600 bytes. 255 of them fill 510, and the next would need bytes 511
  // and 512, so the line stops one byte short of the cap.
  const std::u16string accented(300, u'\u00E9');  // two bytes each
  log.LogWideString("Accented: ", accented.c_str());

  std::vector<std::string> lines;
  std::istringstream in(FileText());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // One line for each of the seven calls; empty and null input still write theirs.
  ASSERT_EQ(lines.size(), 7u);
  std::string groups;
  for (int i = 0; i < 500; ++i) groups += "AB ";
  EXPECT_EQ(lines[0], "Bytes: " + groups);
  EXPECT_EQ(lines[0].size(), 7u + 1500u);
  EXPECT_EQ(lines[1], "None: NULL");
  EXPECT_EQ(lines[2], "Null: NULL");
  EXPECT_EQ(lines[3], "Hex: 0x0000ABCD");
  EXPECT_EQ(lines[4], "Wide: " + std::string(511, 'x'));
  EXPECT_EQ(lines[5], "Missing: NULL");
  EXPECT_EQ(lines[6].size(), std::string("Accented: ").size() + 510);  // no character split
}

// Four writers run at once, the three threads and the test's own. Each log object is used by two
// of them, and both objects append to one file, so the test covers sharing an object as well as
// sharing the file.
TEST_F(DebugClassTest, TwoThreadsAndTwoLogsNeverMixInsideALine) {
  EnableLog();
  DebugClass first;
  DebugClass second;
  const std::string a(300, 'a');
  const std::string b(300, 'b');
  constexpr int kLines = 300;
  auto write = [](DebugClass &log, const std::string &text) {
    for (int i = 0; i < kLines; ++i) log.Log(text);
  };
  // std::thread copies its arguments; std::ref makes the threads use the same log object.
  std::thread t1(write, std::ref(first), a);
  std::thread t2(write, std::ref(second), b);
  std::thread t3(write, std::ref(first), a);
  write(second, b);
  t1.join();
  t2.join();
  t3.join();
  int countA = 0;
  int countB = 0;
  std::istringstream in(FileText());
  for (std::string line; std::getline(in, line);) {
    // Each text repeats a single letter 300 times, so a line that was split or joined with another
    // equals neither. The counts below catch lines that were lost whole: 600 are due for each
    // letter.
    ASSERT_TRUE(line == a || line == b) << "mixed line of " << line.size() << " bytes";
    (line == a ? countA : countB)++;
  }
  EXPECT_EQ(countA, 2 * kLines);
  EXPECT_EQ(countB, 2 * kLines);
}

// Several module results share one status, for instance both memory errors give NTE_NO_MEMORY, so
// the result cannot be recovered from the status.
TEST(StatusMappingTest, ModuleResultsBecomeWindowsStatuses) {
  const std::pair<CK_RV, SECURITY_STATUS> cases[] = {
      {CKR_OK, ERROR_SUCCESS},
      {CKR_CANCEL, ERROR_CANCELLED},
      {CKR_HOST_MEMORY, NTE_NO_MEMORY},
      {CKR_DEVICE_MEMORY, NTE_NO_MEMORY},
      {CKR_SLOT_ID_INVALID, NTE_INVALID_PARAMETER},
      {CKR_DATA_LEN_RANGE, NTE_INVALID_PARAMETER},
      {CKR_PIN_LEN_RANGE, NTE_INVALID_PARAMETER},
      {CKR_TEMPLATE_INCONSISTENT, NTE_INVALID_PARAMETER},
      {CKR_FUNCTION_FAILED, 1627},
      {CKR_ARGUMENTS_BAD, 160},
      {CKR_ATTRIBUTE_SENSITIVE, NTE_PERM},
      {CKR_USER_NOT_LOGGED_IN, NTE_PERM},
      {CKR_USER_ALREADY_LOGGED_IN, NTE_FAIL},
      {CKR_DEVICE_ERROR, NTE_INTERNAL_ERROR},
      {CKR_FUNCTION_NOT_SUPPORTED, NTE_NOT_SUPPORTED},
      {CKR_OBJECT_HANDLE_INVALID, NTE_INVALID_HANDLE},
      {CKR_SESSION_HANDLE_INVALID, NTE_INVALID_HANDLE},
      {CKR_PIN_INCORRECT, 1326},
      {CKR_PIN_LOCKED, 1331},
      {CKR_GENERAL_ERROR, NTE_FAIL},
      {0xFFFF0001UL, NTE_FAIL},
      {3, NTE_INVALID_PARAMETER},
      {5, NTE_FAIL},  // a tries-left value of the vendor login is no status of its own
  };
  for (const auto &[rv, status] : cases) EXPECT_EQ(velstor::CkrToSecurityStatus(rv), status) << rv;
}

TEST(ReaderNameTest, SlotDescriptionsAndChoicesAreCutAndTrimmedAlike) {
  // Choice as UTF-8, and the name both a slot with that description and that choice give.
  const std::string upper(63, 'R');
  // Lengths count in UTF-8 bytes, with a limit of 64: 70 letters are cut to 64. Blanks are dropped
  // at the end only, so those before "tail" remain. In the replacement case 62 K and the X take 63
  // bytes, which leaves room for just the first of the two bytes of the last character.
  const std::pair<std::string, std::string> cases[] = {
      {"Reader One", "Reader One"},
      {"Reader One      ", "Reader One"},
      // Names that agree in their first 32 bytes stay apart.
      {std::string(40, 'R'), std::string(40, 'R')},
      {std::string(31, 'R') + "  tail", std::string(31, 'R') + "  tail"},
      {"Tarvonic Smart Card Reader 0 Interface A", "Tarvonic Smart Card Reader 0 Interface A"},
      {std::string(70, 'R'), std::string(64, 'R')},
      {upper + "  ", upper},
      // 60 characters fill the 64 bytes.
      {std::string(29, 'K') + "f\u00FCr Chipkarten \u00E4\u00F6\u00FC Nr. 7 und mehr",
       std::string(29, 'K') + "f\u00FCr Chipkarten \u00E4\u00F6\u00FC Nr. 7 und me"},
      // The cut falls inside a character: both sides keep the same replacement character.
      {std::string(62, 'K') + "X\u00E4", std::string(62, 'K') + "X\uFFFD"},
      {"    ", " "},  // the first character always remains
  };
  for (const auto &[choice, expected] : cases) {
    SCOPED_TRACE(choice);
    EXPECT_EQ(velstor::ReaderNameOfChoice(Wide(choice)), Wide(expected));
    CK_SLOT_INFO info{};
    // PKCS#11 pads this field with blanks and gives it no terminator, so the fill has to come
    // before the name is copied in.
    std::memset(info.slotDescription, ' ', sizeof info.slotDescription);
    std::memcpy(info.slotDescription, choice.data(), choice.size());
    EXPECT_EQ(velstor::ReaderNameOfSlot(info), Wide(expected));
    // A name kept from one open (the cached reader) is found again by the next.
    EXPECT_EQ(velstor::ReaderNameOfChoice(Wide(expected)), Wide(expected));
  }
  // An empty choice stays empty, unlike the one of blanks only, which keeps a blank.
  EXPECT_EQ(velstor::ReaderNameOfChoice(u""), u"");
  // The length of 5 brings the zero unit into the string; the name ends there.
  EXPECT_EQ(velstor::ReaderNameOfChoice(std::u16string(u"Ab\0cd", 5)), u"Ab");
}

}  // namespace
}  // namespace ksptest
