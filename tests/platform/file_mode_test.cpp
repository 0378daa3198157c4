// The mode of a new file: the requested one minus the process's umask, read without
// changing it.
#include "platform/file_mode.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(FileMode, RequestedModeMinusTheUmask) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
    const mode_t previous = ::umask(mask);
    EXPECT_EQ(platform::CurrentUmask(), mask);
    EXPECT_EQ(platform::CreationMode(0666), 0666 & ~mask);
    EXPECT_EQ(platform::CurrentUmask(), mask) << "reading it changed it";
    ::umask(previous);
  }
}

}  // namespace
