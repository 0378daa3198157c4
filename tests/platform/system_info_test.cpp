// The Windows directory and its buffer contract, and the machine facts as system calls.
#include "system_root_fixture.h"

#include "platform/system_info.h"

#include <cstring>

namespace {

using SystemInfoTest = SystemRootTest;

TEST_F(SystemInfoTest, TheWindowsDirectoryIsInTheRoot) {
  EXPECT_EQ(platform::SystemWindowsDirectory(), root_ + "/Windows");
}

TEST_F(SystemInfoTest, GetSystemWindowsDirectoryAFollowsTheBufferContract) {
  const std::string folder = root_ + "/Windows";
  // The length without the NUL. A call that fits returns this length, while one that does not
  // returns the size needed including the NUL. For a folder of 14 characters, size 14 gives 15 and
  // size 15 gives 14.
  const auto length = unsigned(folder.size());
  const struct {
    const char *label;
    unsigned size;
    unsigned result;
    bool filled;
  } cases[] = {
      {"no room", 0, length + 1, false},
      {"room for all but the NUL", length, length + 1, false},
      {"exactly enough", length + 1, length, true},
      {"more than enough", 260, length, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.label);
    // Eight guard bytes follow the stated size, so the look behind the NUL stays inside the vector
    // even for an exact fit. With size 0 there is still a first byte to check.
    std::vector<char> buffer(std::max(c.size, 1u) + 8, '#');
    EXPECT_EQ(GetSystemWindowsDirectoryA(buffer.data(), c.size), c.result);
    if (c.filled) {
      EXPECT_EQ(std::string(buffer.data()), folder);
      EXPECT_EQ(buffer[length + 1], '#');  // nothing written behind the NUL
    } else {
      EXPECT_EQ(buffer[0], '#');  // nothing half-written into a buffer that is too small
    }
  }
  // The usual way to ask for the needed size: no buffer at all.
  EXPECT_EQ(GetSystemWindowsDirectoryA(nullptr, 0), length + 1);
}

TEST_F(SystemInfoTest, TheFactsComeFromTheMachineFile) {
  // The fresh root has no machine file yet, so these are the defaults.
  EXPECT_TRUE(platform::IsWindows64Bit());
  EXPECT_TRUE(platform::IsWindowsVersion60Sp1OrLater());
  EXPECT_TRUE(platform::IsUserAdministrator());
  platform::MachineFacts facts;
  facts.is64Bit = false;
  facts.isVersion60Sp1OrLater = false;
  facts.isAdministrator = false;
  ASSERT_TRUE(platform::SaveMachineFacts(facts));
  // The same process sees the saved facts at once, so an earlier answer must not be cached.
  EXPECT_FALSE(platform::IsWindows64Bit());
  EXPECT_FALSE(platform::IsWindowsVersion60Sp1OrLater());
  EXPECT_FALSE(platform::IsUserAdministrator());
}

TEST_F(SystemInfoTest, ACorruptMachineFileIsNotTakenForFacts) {
  WriteText("machine.conf", "is64bit=maybe\n");
  // A damaged file has to raise an error; falling back to the defaults would hide it.
  EXPECT_THROW(platform::IsWindows64Bit(), std::runtime_error);
}

}  // namespace
