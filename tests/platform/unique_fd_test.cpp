// The owned descriptor: closed exactly once, by whoever owns it last.
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace {

using platform::UniqueFd;

// Asking for the descriptor flags changes nothing and fails with EBADF once the number is closed.
// A number that has been reused also counts as open, so the tests ask before anything else can
// take it.
bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFdTest, AnEmptyOneIsInvalidAndClosesNothing) {
  UniqueFd fd;
  EXPECT_FALSE(fd);
  EXPECT_EQ(fd.Get(), -1);
  // Closing an empty one reports success, where close(-1) itself would fail with EBADF.
  EXPECT_EQ(fd.Close(), 0);
  EXPECT_EQ(fd.Release(), -1);
}

TEST(UniqueFdTest, LeavingTheScopeCloses) {
  int raw = -1;
  {
    const UniqueFd fd(OpenNull());
    ASSERT_TRUE(fd);
    raw = fd.Get();
    EXPECT_TRUE(IsOpen(raw));
  }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(UniqueFdTest, ReleaseGivesTheDescriptorUpOpen) {
  int raw = -1;
  {
    UniqueFd fd(OpenNull());
    raw = fd.Release();
    EXPECT_FALSE(fd);
  }
  EXPECT_TRUE(IsOpen(raw));
  ::close(raw);
}

TEST(UniqueFdTest, ResetClosesTheOldDescriptorAndTakesTheNew) {
  UniqueFd fd(OpenNull());
  const int first = fd.Get();
  // Opened while the first is still open, so the two numbers differ. Had the first been closed
  // already, its number could come back here and look open below.
  const int second = OpenNull();
  fd.Reset(second);
  EXPECT_FALSE(IsOpen(first));
  EXPECT_EQ(fd.Get(), second);
  fd.Reset();
  EXPECT_FALSE(fd);
  EXPECT_FALSE(IsOpen(second));
}

TEST(UniqueFdTest, CloseReportsTheResult) {
  UniqueFd fd(OpenNull());
  EXPECT_EQ(fd.Close(), 0);
  EXPECT_FALSE(fd);

  // A descriptor already closed behind its back: close fails, and only once.
  const int raw = OpenNull();
  ::close(raw);
  UniqueFd stale(raw);
  EXPECT_EQ(stale.Close(), -1);
  EXPECT_EQ(errno, EBADF);
  // The failed close still emptied the object. A second real close could hit a descriptor that has
  // since been given the same number.
  EXPECT_EQ(stale.Close(), 0);
}

TEST(UniqueFdTest, MovingHandsOwnershipOverAndClosesWhatIsOverwritten) {
  UniqueFd source(OpenNull());
  const int moved = source.Get();
  UniqueFd target(std::move(source));
  EXPECT_FALSE(source);
  EXPECT_EQ(target.Get(), moved);

  UniqueFd other(OpenNull());
  const int overwritten = other.Get();
  // Two effects in one step: the descriptor that other held is closed, and the one from target
  // stays open under its new owner.
  other = std::move(target);
  EXPECT_FALSE(IsOpen(overwritten));
  EXPECT_EQ(other.Get(), moved);
  EXPECT_TRUE(IsOpen(moved));
}

}  // namespace
