// Test support shared by the text utility and slot record tests: a fresh system root per
// test, and readable wxString values in failure messages.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <wx/string.h>

// Creates a temporary folder, points VELDA_SYSTEM_ROOT at it, and undoes both on destruction.
class TempSystemRoot {
 public:
  TempSystemRoot() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velda-root-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a system root");
    path_ = pattern;
    if (const char *previous = std::getenv("VELDA_SYSTEM_ROOT")) previous_ = previous;
    setenv("VELDA_SYSTEM_ROOT", path_.c_str(), 1);
  }
  TempSystemRoot(const TempSystemRoot &) = delete;
  TempSystemRoot &operator=(const TempSystemRoot &) = delete;
  ~TempSystemRoot() {
    if (previous_) {
      setenv("VELDA_SYSTEM_ROOT", previous_->c_str(), 1);
    } else {
      unsetenv("VELDA_SYSTEM_ROOT");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::string &path() const { return path_; }

 private:
  std::string path_;
  std::optional<std::string> previous_;
};

class SystemRootTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = std::make_unique<TempSystemRoot>(); }
  void TearDown() override { root_.reset(); }

  const std::string &RootPath() const { return root_->path(); }

 private:
  std::unique_ptr<TempSystemRoot> root_;
};

// gtest finds this by argument-dependent lookup; control and non-ASCII characters are
// written as \u{...} so that a failure shows exactly which element differs.
inline void PrintTo(const wxString &text, std::ostream *os) {
  *os << '"';
  for (const wxUniChar c : text) {
    const auto value = c.GetValue();
    if (value >= 0x20 && value < 0x7F) {
      *os << static_cast<char>(value);
    } else {
      char escaped[16];
      std::snprintf(escaped, sizeof escaped, "\\u{%X}", static_cast<unsigned>(value));
      *os << escaped;
    }
  }
  *os << "\" (" << text.length() << " characters)";
}
