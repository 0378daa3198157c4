// The test program; started as "platform_tests --print-program-path" it only prints what
// ProgramPath and ProgramFolder report, so a test can start it through a symbolic link.
#include "platform/program_path.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "--print-program-path") == 0) {
    std::printf("%s\n%s\n", platform::ProgramPath().c_str(), platform::ProgramFolder().c_str());
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
