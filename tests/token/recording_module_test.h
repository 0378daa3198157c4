// The wrapper against the recording fixture module, with the trace log on.
#pragma once

#include "token/test_log.h"
#include "token/veld_cryptoki.h"

#include "access_files.h"
#include "access_system_root.h"
#include "fixtures/recording_module.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class RecordingModuleTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // The fixture module's state outlives a test, so it is cleared before the wrapper makes its
    // first call.
    veldfix_reset();
    m_wrapper = std::make_unique<VELDACryptoki>("veldfix_recording.dll");
    ASSERT_TRUE(m_wrapper->IsLoaded());
    ASSERT_EQ(m_wrapper->CheckFunctionList(), CKR_OK);
    // Switched on last, so loading and checking the module leave nothing in the trace. The root
    // already exists, so the log path resolves beneath it.
    theTestLog.SetEnabled(true);
  }

  // The log is global and must be off before m_root removes its folder.
  void TearDown() override { theTestLog.SetEnabled(false); }

  VELDACryptoki &Wrapper() { return *m_wrapper; }

  static std::vector<VeldfixCall> Calls()
  {
    std::vector<VeldfixCall> calls(veldfix_call_count());
    for (std::size_t i = 0; i < calls.size(); ++i) {
      veldfix_get_call(i, &calls[i]);
    }
    return calls;
  }

  static std::vector<std::string> CalledFunctions()
  {
    std::vector<std::string> names;
    for (const VeldfixCall &call : Calls()) {
      names.emplace_back(call.function);
    }
    return names;
  }

  // Does not stop the test when the count is wrong: it records the failure and returns the first
  // call, or an empty record if there is none.
  static VeldfixCall OnlyCall()
  {
    const auto calls = Calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? VeldfixCall{} : calls.front();
  }

  static std::vector<CK_ULONG> Values(const VeldfixCall &call)
  {
    return std::vector<CK_ULONG>(call.values, call.values + call.valueCount);
  }

  static std::string Bytes(const VeldfixCall &call, int argument)
  {
    // Built with the recorded length, so zero bytes inside the data are kept.
    return std::string(reinterpret_cast<const char *>(call.bytes[argument]),
                       call.byteCount[argument]);
  }

  std::string TraceText() const { return ReadWholeFile(m_root.TraceLogPath()); }
  std::vector<std::string> TraceLines() const { return SplitLines(TraceText()); }

  // Declared before the wrapper and therefore destroyed after it.
  ScopedSystemRoot m_root;
  std::unique_ptr<VELDACryptoki> m_wrapper;
};
