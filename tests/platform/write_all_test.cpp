// Writing a whole buffer: everything reaches the file, and a failure is told apart.
#include "platform/write_all.h"
#include "platform/unique_fd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

namespace {

using platform::UniqueFd;

TEST(WriteAllTest, MoreThanAPipeHoldsArrivesWhole) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd readEnd(ends[0]);
  UniqueFd writeEnd(ends[1]);
  // One MiB is more than a Linux pipe holds by default, so the writer blocks until the reader
  // drains it. That is why the reader needs its own thread.
  const std::string bytes(1 << 20, 'x');
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(readEnd.Get(), buffer, sizeof buffer)) > 0) {
      received.append(buffer, static_cast<std::size_t>(got));
    }
  });
  const bool written = platform::WriteAll(writeEnd.Get(), bytes);
  // The reader's loop ends when read returns 0, which needs the last write end closed. Without
  // this the join would wait forever.
  writeEnd.Reset();
  reader.join();
  EXPECT_TRUE(written);
  EXPECT_EQ(received.size(), bytes.size());
  EXPECT_EQ(received, bytes);
}

TEST(WriteAllTest, NothingToWriteSucceedsWithoutWriting) {
  // Any real write to -1 would fail, so success shows that none was tried.
  EXPECT_TRUE(platform::WriteAll(-1, ""));
}

TEST(WriteAllTest, AnUnwritableDescriptorFailsWithItsError) {
  const UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(readOnly);
  // Cleared first, so that EBADF below can only come from this call.
  errno = 0;
  EXPECT_FALSE(platform::WriteAll(readOnly.Get(), "bytes"));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
