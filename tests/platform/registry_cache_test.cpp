// The registry and the machine facts keep what they parsed, yet a process sees at its next
// call what another process or a replacement of the file changed.
#include "file_versions.h"
#include "registry_test_support.h"

#include "platform/file_check_scope.h"
#include "platform/system_info.h"

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

using namespace file_versions;

class RegistryCacheTest : public SystemRootTest {
 protected:
  // The value as this process reads it now.
  std::vector<BYTE> Shared() {
    ScopedKey key;
    EXPECT_EQ(OpenKey(HKEY_CURRENT_USER, u"Software\\Shared", KEY_READ, key), ERROR_SUCCESS);
    return QueryValue(key.get(), u"V").data;
  }

  void WriteShared(BYTE value) {
    const auto key = CreatedKey(HKEY_CURRENT_USER, u"Software\\Shared");
    ASSERT_EQ(SetValue(key.get(), u"V", REG_DWORD, {value, 0, 0, 0}), ERROR_SUCCESS);
  }

  // Runs body in a child process and waits for it; true when it ended with 0.
  static bool InChild(const std::function<bool()> &body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // A child process sets the shared value through the stand-in.
  static bool WrittenByAChild(DWORD value) {
    return InChild([value] {
      HKEY key = nullptr;
      const bool written =
          RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Shared", 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS &&
          RegSetValueExW(key, u"V", 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value) ==
              ERROR_SUCCESS;
      RegCloseKey(key);
      return written;
    });
  }
};

// DWORD 1 and DWORD 2 make hive files of equal size.
TEST_F(RegistryCacheTest, AValueAnotherProcessWritesIsReadByTheNextCall) {
  WriteShared(1);
  WaitUntilSettled();
  ASSERT_EQ(Shared(), (std::vector<BYTE>{1, 0, 0, 0}));
  ASSERT_EQ(Shared(), (std::vector<BYTE>{1, 0, 0, 0}));
  ASSERT_TRUE(WrittenByAChild(2));
  EXPECT_EQ(Shared(), (std::vector<BYTE>{2, 0, 0, 0}));
}

TEST_F(RegistryCacheTest, MachineFactsAnotherProcessSavesAreReadByTheNextCall) {
  SetMachine(true, true);
  WaitUntilSettled();
  ASSERT_TRUE(platform::IsWindows64Bit());
  ASSERT_TRUE(platform::IsUserAdministrator());
  ASSERT_TRUE(InChild([] {
    platform::MachineFacts facts;
    facts.isAdministrator = false;
    return platform::SaveMachineFacts(facts);
  }));
  EXPECT_TRUE(platform::IsWindows64Bit());
  EXPECT_FALSE(platform::IsUserAdministrator());
}

// The atomic replacement makes a new inode, which tells the versions apart.
TEST_F(RegistryCacheTest, AHiveReplacedByAFileOfEqualSizeWithinTheSameSecondIsSeen) {
  WriteShared(1);
  WaitUntilSettled();
  ASSERT_EQ(Shared(), (std::vector<BYTE>{1, 0, 0, 0}));
  const auto hive = ReadText("registry/HKCU.reg");
  auto replacement = hive;
  const auto at = replacement.find("REG_DWORD:01,00,00,00");
  ASSERT_NE(at, std::string::npos) << hive;
  replacement.replace(at, 12, "REG_DWORD:02");
  ReplaceKeepingTime(PathInRoot("registry/HKCU.reg"), replacement);
  ASSERT_EQ(ReadText("registry/HKCU.reg").size(), hive.size());
  EXPECT_EQ(Shared(), (std::vector<BYTE>{2, 0, 0, 0}));
}

TEST_F(RegistryCacheTest, AHiveRewrittenInPlaceJustAfterItWasReadIsSeen) {
  ASSERT_TRUE(WithinATick([&] {
    WriteShared(1);
    ASSERT_EQ(Shared(), (std::vector<BYTE>{1, 0, 0, 0}));
  }));
  auto text = ReadText("registry/HKCU.reg");
  const auto at = text.find("REG_DWORD:01,00,00,00");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, 12, "REG_DWORD:03");
  RewriteKeepingTime(PathInRoot("registry/HKCU.reg"), text);
  EXPECT_EQ(Shared(), (std::vector<BYTE>{3, 0, 0, 0}));
}

}  // namespace

namespace {

// Inside one scope the registry looks at each file once, yet reads back at once what this
// thread writes through it; another process's write is read by the first call after it.
TEST_F(RegistryCacheTest, InsideAScopeTheThreadsOwnWritesAreReadAndOthersWaitForItsEnd) {
  WriteShared(1);
  WaitUntilSettled();
  {
    const platform::FileCheckScope scope;
    ASSERT_EQ(Shared(), (std::vector<BYTE>{1, 0, 0, 0}));
    WriteShared(2);
    EXPECT_EQ(Shared(), (std::vector<BYTE>{2, 0, 0, 0})) << "this thread's own write was not read";
    ASSERT_TRUE(WrittenByAChild(3));
    EXPECT_EQ(Shared(), (std::vector<BYTE>{2, 0, 0, 0})) << "the scope looked at the hive twice";
  }
  EXPECT_EQ(Shared(), (std::vector<BYTE>{3, 0, 0, 0}));
}

TEST_F(RegistryCacheTest, InsideAScopeMachineFactsThisThreadSavesAreRead) {
  SetMachine(true, true);
  WaitUntilSettled();
  const platform::FileCheckScope scope;
  ASSERT_TRUE(platform::IsUserAdministrator());
  SetMachine(true, false);
  EXPECT_FALSE(platform::IsUserAdministrator());
}

}  // namespace
