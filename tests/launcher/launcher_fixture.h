// A fresh system root per test, the launcher run as the start-up entry names it, and every
// propagation program it started stopped at the end.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The configuration file TAVLEN would have written, byte for byte.
  void WriteConfig(const std::string &bytes) const;
  // Runs the launcher at `program` (default: the start-up entry's) and waits for its end;
  // its exit code.
  std::optional<int> RunLauncher(const std::vector<std::string> &arguments = {},
                                 std::string program = {});
  // The start-up entry's launcher path, without its quotes.
  static std::string EntryLauncherPath();

  // Ondrel's "start" journal lines, once `count` of them are there (at most 10 s).
  std::vector<std::string> WaitForStarts(std::size_t count) const;
  // True when nothing was started, checked after a moment.
  bool NothingStarted() const;
  std::vector<std::string> MessageBoxLines() const;

  std::string root_;

 private:
  std::vector<std::string> Lines(const std::string &relative) const;
  void StopStartedOndrels() const;
};
