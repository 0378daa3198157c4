// A fresh system root per test, the trace log on, and every propagation program the test
// started stopped and reaped at the end.
#pragma once

#include "app/cert_prop/cert_prop_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CertPropTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Lines of Ondrel's journal (none before it first ran).
  std::vector<std::string> Journal() const;
  std::vector<std::string> JournalLinesStartingWith(const std::string &prefix) const;
  bool WaitForJournalLine(const std::string &prefix) const;
  // Trace log lines of TAVLEN.
  std::vector<std::string> TraceLines() const;

  // The flag word as it is now; nothing when there is none.
  static std::optional<std::uint32_t> FlagWord();
  // Checks pred every 10 ms for up to 10 s.
  static bool WaitUntil(const std::function<bool()> &pred);
  // pids of running "Ondrel" processes of this root.
  static std::vector<pid_t> OndrelProcesses();

  // The built program, as the launcher starts it from the program folder.
  static std::string BuiltOndrel();

  std::string root_;
  std::unique_ptr<CertPropLauncher> launcher_;

 private:
  void StopEveryOndrel();
};
