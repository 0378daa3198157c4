// The object search: init, one find, final, and never a search left active.
#include "recording_module_test.h"

namespace {

// No session is opened for this handle; it is a recognisable number to look for in the recorded
// arguments.
constexpr CK_SESSION_HANDLE kSession = 0x77;

class SearchTest : public RecordingModuleTest {
protected:
  // Runs one whole search through the wrapper with a template of one attribute. The count is
  // preset to 999, so a call that never writes it cannot pass for one that found nothing or for an
  // earlier result.
  CK_RV Search(CK_ULONG maximum, CK_OBJECT_HANDLE *handles)
  {
    found = 999;
    return Wrapper().FindObjects(kSession, &classTemplate, 1, handles, maximum, &found);
  }

  CK_OBJECT_CLASS objectClass = CKO_DATA;
  // Holds the address of objectClass, so both have to live as long as the search; as fixture
  // members they do.
  CK_ATTRIBUTE classTemplate{CKA_CLASS, &objectClass, sizeof objectClass};
  CK_ULONG found = 0;
};

TEST_F(SearchTest, MoreMatchesThanTheMaximumGiveExactlyTheMaximum)
{
  veldfix_set_matches(25);
  // One slot more than the maximum of 10. The eleventh stays 0 unless something writes past the
  // limit.
  CK_OBJECT_HANDLE handles[11] = {};

  ASSERT_EQ(Search(10, handles), CKR_OK);

  EXPECT_EQ(found, 10u);
  // The module's handles start at 101, so the tenth is 110.
  EXPECT_EQ(handles[9], 110u);
  EXPECT_EQ(handles[10], 0u);
  const std::vector<std::string> sequence = {"C_FindObjectsInit", "C_FindObjects",
                                             "C_FindObjectsFinal"};
  EXPECT_EQ(CalledFunctions(), sequence);
  const auto calls = Calls();
  // The recorded values are the session, the number of attributes and then the attribute type.
  EXPECT_EQ(Values(calls[0]), (std::vector<CK_ULONG>{kSession, 1, CKA_CLASS}));
  // The middle value tells whether a handle array was passed: 1 here, 0 in the test with a null
  // array. The last one is the maximum, handed on unchanged.
  EXPECT_EQ(Values(calls[1]), (std::vector<CK_ULONG>{kSession, 1, 10}));
  EXPECT_EQ(Values(calls[2]), (std::vector<CK_ULONG>{kSession}));
}

TEST_F(SearchTest, WithoutAHandleArrayTheModuleCounts)
{
  veldfix_set_matches(3);
  ASSERT_EQ(Search(10, nullptr), CKR_OK);
  EXPECT_EQ(found, 3u);
  EXPECT_EQ(Calls()[1].values[1], 0u);
}

struct FailureCase {
  const char *name;
  // Module functions that fail once each, with the code each one gives; all are armed before the
  // search starts.
  std::vector<std::pair<const char *, CK_RV>> failures;
  CK_RV expected;
  // The module calls expected in order, which shows whether the final call was made.
  std::vector<std::string> calls;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
  *os << c.name;
}


class SearchFailureTest : public SearchTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed init has started nothing, so neither find nor final may follow. Once init has
// succeeded, final must run whatever the find gave, and the find's code wins over that of the
// final.
TEST_P(SearchFailureTest, GivesTheFirstFailureAndEndsEveryStartedSearch)
{
  for (const auto &[function, rv] : GetParam().failures) {
    veldfix_fail_next(function, rv);
  }
  CK_OBJECT_HANDLE handles[10] = {};
  EXPECT_EQ(Search(10, handles), GetParam().expected);
  EXPECT_EQ(CalledFunctions(), GetParam().calls);
  // Every failure has to be traced, even one whose code is not returned. In FindAndFinalFail the
  // caller gets CKR_DEVICE_ERROR, yet the log must also hold the final's CKR_DEVICE_REMOVED,
  // written as 50.
  for (const auto &[function, rv] : GetParam().failures) {
    const std::string line = std::string("VELDACryptoki::FindObjects() - ") + function +
                             " Error = \t" + std::to_string(rv) + "\n";
    EXPECT_NE(TraceText().find(line), std::string::npos) << line;
  }
  EXPECT_EQ(TraceLines().back(), "VELDACryptoki::FindObjects() - EXIT\t ");

  // The session is free for the next search.
  veldfix_reset();
  EXPECT_EQ(Search(10, handles), CKR_OK);
}

const std::vector<std::string> kAllSteps = {"C_FindObjectsInit", "C_FindObjects",
                                            "C_FindObjectsFinal"};

INSTANTIATE_TEST_SUITE_P(
    Steps, SearchFailureTest,
    ::testing::Values(
        FailureCase{"InitFails", {{"C_FindObjectsInit", CKR_OPERATION_ACTIVE}},
                    CKR_OPERATION_ACTIVE, {"C_FindObjectsInit"}},
        FailureCase{"FindFails", {{"C_FindObjects", CKR_DEVICE_ERROR}}, CKR_DEVICE_ERROR,
                    kAllSteps},
        FailureCase{"FinalFails", {{"C_FindObjectsFinal", CKR_DEVICE_REMOVED}},
                    CKR_DEVICE_REMOVED, kAllSteps},
        FailureCase{"FindAndFinalFail",
                    {{"C_FindObjects", CKR_DEVICE_ERROR}, {"C_FindObjectsFinal", CKR_DEVICE_REMOVED}},
                    CKR_DEVICE_ERROR, kAllSteps}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(SearchTest, AFailedFindDoesNotBlockTheSessionsNextSearch)
{
  veldfix_fail_next("C_FindObjects", CKR_DEVICE_ERROR);
  CK_OBJECT_HANDLE handles[10] = {};
  ASSERT_EQ(Search(10, handles), CKR_DEVICE_ERROR);

  EXPECT_EQ(Search(10, handles), CKR_OK);
  // The armed failure was used up by the first search. The count of 3 comes without a
  // veldfix_set_matches call in this test.
  EXPECT_EQ(found, 3u);
}

// An error code does not mean that the outputs are untouched: the find had already stored 2 and
// the handles 101 and 102 when the final failed.
TEST_F(SearchTest, AFailedFinalLeavesWhatTheFindWrote)
{
  veldfix_set_matches(2);
  veldfix_fail_next("C_FindObjectsFinal", CKR_DEVICE_REMOVED);
  CK_OBJECT_HANDLE handles[10] = {};
  ASSERT_EQ(Search(10, handles), CKR_DEVICE_REMOVED);
  EXPECT_EQ(found, 2u);
  EXPECT_EQ(handles[1], 102u);
}

}  // namespace
