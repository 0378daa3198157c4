// Every test gets a fresh system root of its own in VELDA_SYSTEM_ROOT.
#pragma once

#include "platform/system_root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class SystemRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto pattern = (std::filesystem::temp_directory_path() / "velda-platform-XXXXXX").string();
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer that
    // ends in a NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    root_ = name.data();
    ASSERT_EQ(::setenv("VELDA_SYSTEM_ROOT", root_.c_str(), 1), 0);
  }

  void TearDown() override {
    ::unsetenv("VELDA_SYSTEM_ROOT");
    // With an error_code, remove_all reports trouble there instead of throwing, so a failed
    // cleanup does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  std::string PathInRoot(const std::string &relative) const { return root_ + "/" + relative; }

  void WriteText(const std::string &relative, const std::string &text) const {
    const std::filesystem::path path = PathInRoot(relative);
    // Missing parent folders are created, so writing "config/file" also makes "config".
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }

  // A missing file reads as an empty string; use ExistsInRoot where the difference matters.
  std::string ReadText(const std::string &relative) const {
    std::ifstream in(PathInRoot(relative), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  bool ExistsInRoot(const std::string &relative) const {
    return std::filesystem::exists(PathInRoot(relative));
  }

  // The version fact is not a parameter and keeps its default. Saving writes all the facts, so a
  // second call replaces the first one's settings.
  static void SetMachine(bool is64Bit, bool isAdministrator) {
    platform::MachineFacts facts;
    facts.is64Bit = is64Bit;
    facts.isAdministrator = isAdministrator;
    ASSERT_TRUE(platform::SaveMachineFacts(facts));
  }

  std::string root_;
};
