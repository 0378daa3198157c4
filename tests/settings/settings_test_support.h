// Test support for the settings store: a fresh system root per test, the configuration
// file's expected contents, and small file helpers.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace settings_test {

// A temporary folder in VELDA_SYSTEM_ROOT for the life of the object.
class TempSystemRoot {
 public:
  TempSystemRoot();
  TempSystemRoot(const TempSystemRoot &) = delete;
  TempSystemRoot &operator=(const TempSystemRoot &) = delete;
  ~TempSystemRoot();

  const std::filesystem::path &Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

class SystemRootTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  const std::filesystem::path &Root() const { return m_root->Path(); }
  std::filesystem::path ConfigFolder() const;
  std::filesystem::path ConfigPath() const;
  // Writes the configuration file, creating its folders first.
  void WriteConfig(const std::string &contents) const;
  std::string ReadConfig() const;
  std::vector<std::string> ConfigLines() const;
  void SetMachine(bool is64Bit, bool isAdministrator) const;

 private:
  std::unique_ptr<TempSystemRoot> m_root;
};

// The folder of this test program and its parent, found without the store's code.
std::string ExpectedProgramFolder();
std::string ExpectedLogFolder();

// The default file, line by line, as the launcher and the store agree on it.
std::vector<std::string> DefaultLines(bool is64Bit = true);
std::string JoinLines(const std::vector<std::string> &lines, const std::string &lineEnd = "\n");

std::string ReadFile(const std::filesystem::path &path);
void WriteFile(const std::filesystem::path &path, const std::string &contents);
unsigned PermissionBits(const std::filesystem::path &path);

}  // namespace settings_test
