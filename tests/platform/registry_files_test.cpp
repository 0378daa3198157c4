// The hive files under concurrent and broken conditions: no lost update across processes, no
// half-written file for a reader, a corrupt file reported and left alone.
#include "registry_test_support.h"

#include "platform/debug_output.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

namespace {

using RegistryFilesTest = SystemRootTest;

// Runs the registry calls against hive files while other processes write them or something
// unusable stands in their place. Forked children act as the other processes and hand their count
// of failed calls to the parent as an exit status, which the parent must see as 0. The broken-file
// tests plant a bad file first, make the calls, then check the returned status, the reports caught
// by a debug output sink and what is left on disk.
std::u16string NameOf(char writer, int index) {
  std::u16string name(1, char16_t(writer));
  for (const char digit : std::to_string(index)) name += char16_t(digit);
  return name;
}

// Runs body in a child process; the child's exit status is the number of failed calls.
pid_t RunInChild(const std::function<int()> &body) {
  // The child leaves through _exit, so it never returns into the test runner or tears down the
  // fixture it shares with the parent. The cap at 100 matters because an exit status keeps just
  // eight bits: 256 failures would otherwise read as 0, a success.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(std::min(body(), 100));
  return child;
}

int ExitStatusOf(pid_t child) {
  int status = 0;
  // A child ended by a signal has no exit status and gives -1, which no real status can equal, as
  // those run from 0 to 255.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(RegistryFilesTest, TwoProcessesWritingOneKeyLoseNoUpdate) {
  // Each child writes 150 values, A0 to A149 and B0 to B149, so the key must end with 300. The
  // number must not pass 256, since the check below expects the index in the first byte alone.
  constexpr int kWrites = 150;
  // The children open this key without creating it, so it has to exist before the first fork. The
  // returned handle is a temporary and closes at the end of this statement.
  CreatedKey(HKEY_CURRENT_USER, u"Software\\Race");
  std::vector<pid_t> children;
  for (const char writer : {'A', 'B'}) {
    // Both children are started before either is waited for, so that their writes overlap.
    children.push_back(RunInChild([writer] {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Race", 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return 100;
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        const DWORD data = DWORD(i);
        // If both processes loaded the hive, each added its value and each put the whole file
        // back, the later one would drop the other's value. The names never collide, so a missing
        // one can only be a lost update.
        if (RegSetValueExW(key, NameOf(writer, i).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE *>(&data),
                           sizeof data) != ERROR_SUCCESS) {
          ++failures;
        }
      }
      RegCloseKey(key);
      return failures;
    }));
  }
  for (const pid_t child : children) ASSERT_EQ(ExitStatusOf(child), 0);

  ScopedKey key;
  ASSERT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Race", KEY_READ, key), ERROR_SUCCESS);
  for (const char writer : {'A', 'B'}) {
    for (int i = 0; i < kWrites; ++i) {
      const auto read = QueryValue(key.get(), NameOf(writer, i).c_str());
      ASSERT_EQ(read.status, ERROR_SUCCESS) << writer << i;
      EXPECT_EQ(read.data, (std::vector<BYTE>{BYTE(i), 0, 0, 0}));
    }
  }
}

TEST_F(RegistryFilesTest, AReaderNeverSeesAHalfWrittenFile) {
  const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Busy");
  // In the hive's text a byte takes two hex digits and a comma, so this value alone fills about 12
  // KB.
  const std::vector<BYTE> bulk(4096, 0x5A);  // large enough that a file takes several writes
  ASSERT_EQ(SetValue(key.get(), u"Bulk", REG_BINARY, bulk), ERROR_SUCCESS);
  const pid_t writer = RunInChild([] {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Busy", 0, KEY_ALL_ACCESS, &raw) != ERROR_SUCCESS) return 100;
    int failures = 0;
    for (DWORD i = 0; i < 200; ++i) {
      if (RegSetValueExW(raw, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&i), sizeof i) != 0) ++failures;
    }
    RegCloseKey(raw);
    return failures;
  });
  int reads = 0, status = 0;
  // The body runs at least once, and waitpid with WNOHANG gives 0 for as long as the writer lives.
  // Bulk never changes, but it shares its file with Counter, so a read that met a partly written
  // file would fail or return other bytes.
  do {
    const auto read = QueryValue(key.get(), u"Bulk");
    ASSERT_EQ(read.status, ERROR_SUCCESS) << "after " << reads << " reads";
    ASSERT_EQ(read.data, bulk);
    ++reads;
  } while (::waitpid(writer, &status, WNOHANG) == 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const auto last = QueryValue(key.get(), u"Counter");
  // The writer's loop ends with i at 199, which fits the lowest byte.
  EXPECT_EQ(last.data, (std::vector<BYTE>{199, 0, 0, 0}));
  // Only the hive and the lock file remain: no temporary file is left behind.
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(PathInRoot("registry"))) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"HKCU.reg", "registry.lock"}));
}

TEST_F(RegistryFilesTest, ACorruptFileIsReportedAndNeverOverwritten) {
  // Each text breaks one rule of the format: a value before any section, an unclosed bracket or
  // quote, a half or non-hex byte, a wrong separator, an unknown type, a missing equals sign or
  // colon, a section or value repeated in another case, an empty path part, a NUL in a name, and a
  // byte that UTF-8 does not allow.
  const char *corruptions[] = {
      "stray text\n",
      "\"A\"=REG_SZ:30,00\n",
      "[Software\n",
      "[Software]\n\"A\"=REG_SZ:3\n",
      "[Software]\n\"A\"=REG_SZ:zz,00\n",
      "[Software]\n\"A\"=REG_SZ:30;00\n",
      "[Software]\n\"A\"=REG_TEXT:30,00\n",
      "[Software]\n\"A=REG_SZ:30,00\n",
      "[Software]\n\"A\"REG_SZ:30,00\n",
      "[Software]\n\"A\"=REG_SZ\n",
      "[Software]\n[software]\n",
      "[Software]\n\"A\"=REG_SZ:30,00\n\"a\"=REG_SZ:31,00\n",
      "[Software\\\\Empty]\n",
      "[Software%00]\n",
      "[Soft\xFFware]\n",
  };
  const auto previousSink = platform::SetDebugOutputSink(nullptr);
  for (const char *corruption : corruptions) {
    SCOPED_TRACE(corruption);
    // A valid file comes first so that a handle can be opened; the file is then spoiled under the
    // open handle, which lets the calls below fail through both a path and a handle.
    WriteText("registry/HKLM-32.reg", "[Software]\n\"Good\"=REG_DWORD:01,00,00,00\n");
    const auto key = CreatedKey(HKEY_LOCAL_MACHINE, u"Software");
    WriteText("registry/HKLM-32.reg", corruption);

    std::vector<std::string> reports;
    // The sink keeps a reference to this round's vector, so it has to be removed again before the
    // round ends.
    platform::SetDebugOutputSink([&reports](const std::string &text) { reports.push_back(text); });
    ScopedKey opened, created;
    EXPECT_EQ(OpenKey(HKEY_LOCAL_MACHINE, u"Software", KEY_READ, opened), ERROR_BADDB);
    EXPECT_EQ(CreateKey(HKEY_LOCAL_MACHINE, u"Software\\New", created), ERROR_BADDB);
    EXPECT_EQ(SetValue(key.get(), u"Good", REG_DWORD, {2, 0, 0, 0}), ERROR_BADDB);
    EXPECT_EQ(RegDeleteValueW(key.get(), u"Good"), ERROR_BADDB);
    EXPECT_EQ(QueryValue(key.get(), u"Good").status, ERROR_BADDB);
    EXPECT_EQ(GetValue(key.get(), nullptr, u"Good", RRF_RT_ANY).status, ERROR_BADDB);
    platform::SetDebugOutputSink(nullptr);

    EXPECT_EQ(ReadText("registry/HKLM-32.reg"), corruption);
    ASSERT_FALSE(reports.empty());
    EXPECT_NE(reports.front().find("HKLM-32.reg"), std::string::npos) << reports.front();
    ScopedKey user;  // the other hives still work
    EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software\\Fine", user), ERROR_SUCCESS);
  }
  platform::SetDebugOutputSink(previousSink);
}

TEST_F(RegistryFilesTest, ACorruptMachineFactsFileFailsTheCall) {
  WriteText("machine.conf", "administrator=perhaps\n");
  ScopedKey key;
  // The user hive itself is fine here, so the failure comes from the machine facts, and no hive
  // may be created on the way.
  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software", key), ERROR_BADDB);
  EXPECT_FALSE(ExistsInRoot("registry/HKCU.reg"));
}

TEST_F(RegistryFilesTest, AnUnusableRegistryFolderIsAnInputOutputFailure) {
  WriteText("registry", "a file where the folder should be");
  ScopedKey key;
  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software", key), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software", KEY_READ, key), ERROR_REGISTRY_IO_FAILED);
}

// A FIFO, a device or a huge file in place of a hive or of the machine facts: the call
// fails at once, the report names the file, and nothing is written over it.
struct PlantedFileCase {
  const char *name;
  const char *file;  // in the root
  const char *kind;  // "fifo", "device" or "huge"
  LSTATUS status;
  // The text expected right after the file's path and a colon in the report.
  const char *reason;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const PlantedFileCase &c, std::ostream *out) { *out << c.name; }

void Plant(const std::string &path, const std::string &kind) {
  if (kind == "fifo") {
    // A plain open for reading would block on a FIFO without a writer, so this case would hang
    // rather than fail.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  } else if (kind == "device") {
    // Reading /dev/zero never reaches an end.
    ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
  } else {
    std::ofstream out(path);
    out << "[Software]\n";
    // Seeking past the end leaves a hole, so the file measures 64 MiB and one byte without that
    // much being written.
    out.seekp(64 * 1024 * 1024);
    out << "\n";
  }
}

const PlantedFileCase kPlantedFiles[] = {
    {"HiveFifo", "registry/HKCU.reg", "fifo", ERROR_REGISTRY_IO_FAILED, "is not a regular file"},
    {"HiveDevice", "registry/HKCU.reg", "device", ERROR_REGISTRY_IO_FAILED, "is not a regular file"},
    {"HugeHive", "registry/HKCU.reg", "huge", ERROR_REGISTRY_IO_FAILED, "is larger than"},
    {"FactsFifo", "machine.conf", "fifo", ERROR_BADDB, "is not a regular file"},
    {"FactsDevice", "machine.conf", "device", ERROR_BADDB, "is not a regular file"},
    {"HugeFacts", "machine.conf", "huge", ERROR_BADDB, "is larger than"},
};

class PlantedFileTest : public SystemRootTest, public ::testing::WithParamInterface<PlantedFileCase> {};

TEST_P(PlantedFileTest, FailsTheCallNamingTheFileAndLeavesIt) {
  const PlantedFileCase &c = GetParam();
  std::filesystem::create_directories(PathInRoot("registry"));
  Plant(PathInRoot(c.file), c.kind);
  // symlink_status does not follow links, so the planted device counts as a link, and a regular
  // file put in its place would show as a change of type.
  const auto type = std::filesystem::symlink_status(PathInRoot(c.file)).type();

  std::vector<std::string> reports;
  const auto previousSink =
      platform::SetDebugOutputSink([&reports](const std::string &text) { reports.push_back(text); });
  ScopedKey key;
  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software\\New", key), c.status);
  EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software", KEY_READ, key), c.status);
  platform::SetDebugOutputSink(previousSink);

  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.front().find(PathInRoot(c.file) + ": " + c.reason), std::string::npos) << reports.front();
  EXPECT_EQ(std::filesystem::symlink_status(PathInRoot(c.file)).type(), type);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlantedFileTest, ::testing::ValuesIn(kPlantedFiles),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(RegistryFilesTest, APlantedLinkInPlaceOfTheLockIsNotOpened) {
  WriteText("victim", "kept");
  std::filesystem::create_directories(PathInRoot("registry"));
  // Anyone opening the lock through this link would reach the victim file instead; the call has to
  // fail before the hive is created.
  ASSERT_EQ(::symlink(PathInRoot("victim").c_str(), PathInRoot("registry/registry.lock").c_str()), 0);
  ScopedKey key;
  EXPECT_EQ(CreateKey(HKEY_CURRENT_USER, u"Software", key), ERROR_REGISTRY_IO_FAILED);
  EXPECT_EQ(ReadText("victim"), "kept");
  EXPECT_FALSE(ExistsInRoot("registry/HKCU.reg"));
}

}  // namespace
