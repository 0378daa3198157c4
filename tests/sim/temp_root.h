// A fresh system root per test: a temp folder in VELDA_SYSTEM_ROOT, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace simtest {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot &) = delete;
  TempRoot &operator=(const TempRoot &) = delete;

  const std::string &Path() const { return path_; }
  std::string StateFile() const { return path_ + "/devices/state.json"; }

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::string &path);

// Base fixture: every test gets its own root.
class TempRootTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = std::make_unique<TempRoot>(); }
  void TearDown() override { root_.reset(); }
  const std::string &Root() const { return root_->Path(); }

  std::unique_ptr<TempRoot> root_;
};

}  // namespace simtest
