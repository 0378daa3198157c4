// IsPropagationServiceRunning: the exact file name of a running process of this root.
#include "app/cert_prop/cert_prop_control.h"
#include "platform/process_start.h"

#include "cert_prop_fixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>

namespace {

using SearchTest = CertPropTest;

TEST_F(SearchTest, OnlyTheExactFileNameCounts) {
  const struct {
    const char *fileName;
    bool counts;
  } cases[] = {
      {"Ondrel", true}, {"ondrel", false}, {"ONDREL", false}, {"Ondrel.exe", false}, {"Ondrel ", false},
  };
  EXPECT_FALSE(IsPropagationServiceRunning());
  for (const auto &c : cases) {
    // A sleeping stand-in under the name: the search looks at the name alone.
    const auto folder = root_ + "/" + std::to_string(&c - cases);
    // A folder per row, named after the row's index, keeps names apart that differ only in case.
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/bin/sleep", folder + "/" + c.fileName);
    // Thirty seconds outlast the check, and the process still ends by itself if an assertion
    // leaves the test early.
    auto start = platform::StartHiddenProcess(folder + "/" + c.fileName, {"30"});
    ASSERT_EQ(start.error, ERROR_SUCCESS) << c.fileName;

    EXPECT_EQ(IsPropagationServiceRunning(), c.counts) << '"' << c.fileName << '"';

    start.process.Signal(SIGKILL);
    // The process must be gone and reaped before the next row, or the search could still find it
    // under the old name.
    ASSERT_TRUE(start.process.Wait(std::chrono::seconds(10)).has_value());
    EXPECT_FALSE(IsPropagationServiceRunning()) << c.fileName;
  }
}

TEST_F(SearchTest, AProgramOfAnotherSystemRootDoesNotCount) {
  launcher_->RunCertProp(true, true);
  ASSERT_TRUE(IsPropagationServiceRunning());
  std::filesystem::create_directories(root_ + "/other");
  ::setenv("VELDA_SYSTEM_ROOT", (root_ + "/other").c_str(), 1);
  // The program is still running; only the root that the search looks under has changed.
  EXPECT_FALSE(IsPropagationServiceRunning());
  EXPECT_EQ(SetKVSNFlag(0x10010000), 2u) << "nor does its flag word";
  ::setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1);
  // The first root is set again before this, which also lets TearDown find the program and stop
  // it.
  EXPECT_TRUE(IsPropagationServiceRunning());
}

}  // namespace
