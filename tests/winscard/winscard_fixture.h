// Each test: its own system root with a device state, and a fresh service state.
#pragma once

#include "temp_root.h"

#include "simtoken/devices.h"
#include "platform/winscard.h"
#include "winscard/winscard_sim_control.h"

#include <string>
#include <vector>

class WinscardTest : public simtest::TempRootTest {
 protected:
  void SetUp() override
  {
    TempRootTest::SetUp();
    winscardsim_reset();
  }
  void TearDown() override
  {
    winscardsim_reset();
    TempRootTest::TearDown();
  }

  void MakeReaders(const std::vector<std::string> &names)
  {
    simtoken::CreateDeviceState(Root(), names, true);
  }

  SCARDCONTEXT Establish()
  {
    SCARDCONTEXT context = 0;
    EXPECT_EQ(SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &context), SCARD_S_SUCCESS);
    return context;
  }
};

// The names of a multi-string.
inline std::vector<std::u16string> Names(const WCHAR *list)
{
  std::vector<std::u16string> names;
  for (const WCHAR *name = list; *name; name += names.back().size() + 1) names.emplace_back(name);
  return names;
}
