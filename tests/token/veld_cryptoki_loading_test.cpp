// Loading a module by bare name and obtaining its function list.
#include "token/test_log.h"
#include "token/veld_cryptoki.h"

#include "access_files.h"
#include "access_system_root.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

// Tracing is switched on only between SetUp and TearDown, because theTestLog outlives the single
// test. As a member, m_root exists before SetUp and is destroyed after TearDown, so the trace file
// has its directory for as long as logging is on.
class ModuleLoadingTest : public ::testing::Test {
protected:
  void SetUp() override { theTestLog.SetEnabled(true); }
  void TearDown() override { theTestLog.SetEnabled(false); }

  std::string TraceText() const { return ReadWholeFile(m_root.TraceLogPath()); }

  ScopedSystemRoot m_root;
};

// Each line ends in a tab, a space and a newline. The tests compare whole traces with this text,
// so that white space counts.
const std::string kConstructionTrace = "VELDACryptoki::VELDACryptoki() - ENTER\t \n"
                                       "VELDACryptoki::VELDACryptoki() - EXIT\t \n";

struct ListCase {
  const char *module;
  CK_RV expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ListCase.
void PrintTo(const ListCase &c, std::ostream *os)
{
  *os << c.module;
}


class FunctionListTest : public ModuleLoadingTest,
                         public ::testing::WithParamInterface<ListCase> {};

TEST_P(FunctionListTest, ResultDependsOnlyOnSymbolAndList)
{
  VELDACryptoki wrapper(GetParam().module);
  ASSERT_TRUE(wrapper.IsLoaded()) << "not found by bare name: " << GetParam().module;

  EXPECT_EQ(wrapper.CheckFunctionList(), GetParam().expected);

  // The trace is rebuilt in call order, with an error line only for a failing result:
  // CKR_GENERAL_ERROR is 5, so veldfix_no_entry.dll must log "Error = \t5".
  std::string expectedTrace = kConstructionTrace;
  expectedTrace += "VELDACryptoki::CheckFunctionList() - ENTER\t \n";
  if (GetParam().expected != CKR_OK) {
    expectedTrace += "VELDACryptoki::CheckFunctionList() - C_GetFunctionList Error = \t" +
                     std::to_string(GetParam().expected) + "\n";
  }
  expectedTrace += "VELDACryptoki::CheckFunctionList() - EXIT\t \n";
  // Read while the wrapper is still alive, so nothing its destructor might do can be in the file
  // yet.
  EXPECT_EQ(TraceText(), expectedTrace);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, FunctionListTest,
    ::testing::Values(ListCase{"veldfix_no_entry.dll", CKR_GENERAL_ERROR},
                      ListCase{"veldfix_empty_list.dll", CKR_FUNCTION_FAILED},
                      ListCase{"veldfix_error_list.dll", CKR_OK},
                      ListCase{"veldfix_recording.dll", CKR_OK}),
    [](const ::testing::TestParamInfo<ListCase> &info) {
      // Test names may not contain a dot, so "veldfix_no_entry.dll" becomes "veldfix_no_entry".
      std::string name = info.param.module;
      return name.substr(0, name.find('.'));
    });

TEST_F(ModuleLoadingTest, AListHandedOutWithAnErrorIsUsed)
{
  VELDACryptoki wrapper("veldfix_error_list.dll");
  ASSERT_EQ(wrapper.CheckFunctionList(), CKR_OK);
  EXPECT_EQ(wrapper.Initialize(), CKR_OK);
  // That list has no C_GetSlotList: reported, not called through a null pointer.
  CK_ULONG count = 0;
  EXPECT_EQ(wrapper.GetSlotList(CK_FALSE, nullptr, &count), CKR_FUNCTION_NOT_SUPPORTED);
}

TEST_F(ModuleLoadingTest, AMissingModuleIsOnlyReportedByIsLoaded)
{
  VELDACryptoki wrapper("veldfix_not_installed.dll");
  EXPECT_FALSE(wrapper.IsLoaded());
  // A module without the entry point gives this same code, so the code alone does not reveal a
  // missing file.
  EXPECT_EQ(wrapper.CheckFunctionList(), CKR_GENERAL_ERROR);
}

// Construction has its own frame, loaded or not; only IsLoaded tells the two apart.
TEST_F(ModuleLoadingTest, ConstructionTracesEnterAndExit)
{
  for (const char *module : {"veldfix_recording.dll", "veldfix_not_installed.dll"}) {
    SCOPED_TRACE(module);
    // The second pass must see its own two lines only. On the first pass there may be no file,
    // which remove() does not treat as an error.
    std::filesystem::remove(m_root.TraceLogPath());
    const VELDACryptoki wrapper(module);
    EXPECT_EQ(TraceText(), kConstructionTrace);
  }
}

TEST_F(ModuleLoadingTest, CallsBeforeTheListReachNoModule)
{
  // CheckFunctionList is left out on purpose: with it, Initialize on this same module gives
  // CKR_OK.
  VELDACryptoki wrapper("veldfix_error_list.dll");
  EXPECT_EQ(wrapper.Initialize(), CKR_CRYPTOKI_NOT_INITIALIZED);
  // CKR_CRYPTOKI_NOT_INITIALIZED is 0x190, which the trace writes in decimal as 400.
  EXPECT_NE(TraceText().find("VELDACryptoki::Initialize() - C_Initialize Error = \t400\n"),
            std::string::npos);
}

}  // namespace
