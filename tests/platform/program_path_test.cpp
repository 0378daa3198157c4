// The program's own path and folder, symbolic links resolved.
#include "system_root_fixture.h"

#include "platform/program_path.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using ProgramPathTest = SystemRootTest;

TEST_F(ProgramPathTest, ThePathIsTheRunningProgramFile) {
  const auto path = platform::ProgramPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  struct stat linkStat {}, selfStat {};
  ASSERT_EQ(::lstat(path.c_str(), &linkStat), 0);
  EXPECT_TRUE(S_ISREG(linkStat.st_mode));  // the file itself, not a link to it
  ASSERT_EQ(::stat("/proc/self/exe", &selfStat), 0);
  // Inode and device number together identify a file; stat follows /proc/self/exe to the running
  // program.
  EXPECT_EQ(linkStat.st_ino, selfStat.st_ino);
  EXPECT_EQ(linkStat.st_dev, selfStat.st_dev);
}

TEST_F(ProgramPathTest, TheFolderIsThePathCutBeforeItsLastSlash) {
  const auto path = platform::ProgramPath();
  const auto folder = platform::ProgramFolder();
  // Holds only while the test program is built under the name platform_tests.
  EXPECT_EQ(folder + "/platform_tests", path);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST_F(ProgramPathTest, AProgramStartedThroughALinkReportsItsRealPath) {
  const auto link = PathInRoot("linked-tests");
  ASSERT_EQ(::symlink(platform::ProgramPath().c_str(), link.c_str()), 0);
  int output[2];
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  // The child sends its output into the pipe and becomes this same program, started through the
  // link; 127 means the exec failed.
  if (child == 0) {
    ::dup2(output[1], STDOUT_FILENO);
    ::close(output[0]);
    ::execl(link.c_str(), link.c_str(), "--print-program-path", static_cast<char *>(nullptr));
    ::_exit(127);
  }
  ::close(output[1]);
  std::string printed;
  char buffer[512];
  // read gives 0 only once every write end is closed, which is why the parent closes its own
  // first. Reading to the end before waitpid keeps the child from blocking on a full pipe.
  for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, size_t(got));
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The expected text is built from this process's own path, so a child that reported the link
  // would differ.
  EXPECT_EQ(printed, platform::ProgramPath() + "\n" + platform::ProgramFolder() + "\n");
}

}  // namespace
