// A system root with readers, the service state reset, and a scripted dialog host.
#pragma once

#include "temp_root.h"

#include "host_choice.h"
#include "scripted_host.h"
#include "select_card_reader.h"

#include <functional>
#include <string>
#include <vector>

struct DialogRun {
  DWORD result = 0;
  std::u16string reader;                 // the buffer afterwards, up to its terminator
  bool terminated = false;               // a terminator within the 1024 characters
  std::vector<std::string> trace;
  std::vector<std::string> transcript;
};

class ReaderDialogTest : public simtest::TempRootTest {
 protected:
  static constexpr const char16_t *kUntouched = u"untouched";

  void SetUp() override;
  void TearDown() override;

  void MakeReaders(const std::vector<std::string> &names);
  void AddReader(const std::string &name);
  // Runs SelectCardReader with this script; the buffer starts as kUntouched.
  DialogRun Play(const std::string &script,
                 std::function<void(const std::string &line)> hook = nullptr);
};

// Where a line first occurs in a list; -1 when it does not.
int IndexOf(const std::vector<std::string> &lines, const std::string &line);
