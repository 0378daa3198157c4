/*
 * Checks that the program's path is copied whole when it and its NUL fit, and is otherwise cut
 * with the insufficient buffer error.
 */
#include "platform/module_file_name.h"

#include "platform/program_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ModuleFileName, FitsOrIsCutWithTheInsufficientBufferError) {
  const std::string path = platform::ProgramPath();
  struct Case {
    unsigned size;
    unsigned length;
    unsigned error;
    std::string text;
  };
  const auto n = static_cast<unsigned>(path.size());
  // A cut returns the size given, not the characters stored: size 5 holds 4 and the NUL.
  const Case cases[] = {
      {n + 1, n, 0, path},                                   // the NUL just fits
      {n, n, platform::kErrorInsufficientBuffer, path.substr(0, n - 1)},
      {5, 5, platform::kErrorInsufficientBuffer, path.substr(0, 4)},
      {0, 0, platform::kErrorInsufficientBuffer, ""},
  };
  for (const Case &c : cases) {
    // The extra byte must stay 'x'.
    std::vector<char> buffer(c.size + 1, 'x');
    // 99 is no expected value, so success has to store 0 itself.
    unsigned error = 99;
    EXPECT_EQ(platform::GetOwnModuleFileNameA(buffer.data(), c.size, &error), c.length) << c.size;
    EXPECT_EQ(error, c.error) << c.size;
    if (c.size > 0) {
      EXPECT_EQ(std::string(buffer.data()), c.text) << c.size;
    }
    EXPECT_EQ(buffer[c.size], 'x') << "written past the buffer of " << c.size;
  }
}

}  // namespace
