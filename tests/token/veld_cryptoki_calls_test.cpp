// Every wrapper method: the one module call it makes, its arguments in order, the code it
// hands back and its trace frame.
#include "recording_module_test.h"

#include <filesystem>
#include <functional>

namespace {

constexpr CK_SESSION_HANDLE kSession = 0x1234;

// One row drives three tests. The method name also forms the trace prefix and the test's name; the
// function name is compared with the recorded call and also selects which module function is made
// to fail.
struct CallCase {
  const char *method;  // also the trace name
  const char *function;
  std::function<CK_RV(VELDACryptoki &)> call;
  // Numeric arguments in the order the module receives them, which can differ from the wrapper's:
  // LogIn takes the user type first, yet the session is recorded first.
  std::vector<CK_ULONG> values;
};

void PrintTo(const CallCase &c, std::ostream *os)
{
  *os << c.method;
}


// The two attributes have different types, so the type recorded last in a row shows which element
// the pointer reached: gTemplate gives CKA_CLASS, gTemplate + 1 gives CKA_LABEL.
CK_ATTRIBUTE gTemplate[2] = {{CKA_CLASS, nullptr, 0}, {CKA_LABEL, nullptr, 0}};

// Some expected values have no counterpart in the wrapper's arguments because the wrapper adds
// them. OpenSession, for example, is given a slot and an output pointer, and the module sees the
// serial and read-write flags as well.
std::vector<CallCase> Cases()
{
  // Output targets are static because the calls run after this function has returned, and the
  // module writes through these pointers. Static storage also lets the lambdas use them without a
  // capture.
  static CK_SLOT_ID slots[4];
  static CK_ULONG count;
  static CK_SLOT_INFO slotInfo;
  static CK_TOKEN_INFO tokenInfo;
  static CK_SESSION_HANDLE session;
  static CK_OBJECT_HANDLE object;
  static CK_BYTE partner;
  static CK_BBOOL verified;
  return {
      {"Initialize", "C_Initialize", [](VELDACryptoki &w) { return w.Initialize(); }, {0}},
      {"Finalize", "C_Finalize", [](VELDACryptoki &w) { return w.Finalize(); }, {0}},
      {"GetSlotList", "C_GetSlotList",
       [](VELDACryptoki &w) {
         // The count goes in as a capacity and comes back as a result. Each of the three tests
         // runs this lambda again, so it is set anew to keep the recorded value at 4.
         count = 4;
         return w.GetSlotList(CK_TRUE, slots, &count);
       },
       {1, 1, 4}},
      {"GetSlotInfo", "C_GetSlotInfo", [](VELDACryptoki &w) { return w.GetSlotInfo(7, &slotInfo); },
       {7}},
      {"GetTokenInfo", "C_GetTokenInfo",
       [](VELDACryptoki &w) { return w.GetTokenInfo(8, &tokenInfo); }, {8}},
      {"OpenSession", "C_OpenSession", [](VELDACryptoki &w) { return w.OpenSession(3, &session); },
       {3, CKF_SERIAL_SESSION | CKF_RW_SESSION, 0, 0}},
      {"CloseSession", "C_CloseSession", [](VELDACryptoki &w) { return w.CloseSession(kSession); },
       {kSession}},
      {"CloseAllSessions", "C_CloseAllSessions",
       [](VELDACryptoki &w) { return w.CloseAllSessions(5); }, {5}},
      {"LogOut", "C_Logout", [](VELDACryptoki &w) { return w.LogOut(kSession); }, {kSession}},
      {"SetPIN", "C_SetPIN", [](VELDACryptoki &w) { return w.SetPIN(kSession, "1234", "567890"); },
       {kSession, 4, 6}},
      {"CreateCryptoObject", "C_CreateObject",
       [](VELDACryptoki &w) { return w.CreateCryptoObject(kSession, gTemplate, 2, &object); },
       {kSession, 2, CKA_CLASS}},
      {"DestroyObject", "C_DestroyObject",
       [](VELDACryptoki &w) { return w.DestroyObject(kSession, 9); }, {kSession, 9}},
      {"GetAttributeValue", "C_GetAttributeValue",
       [](VELDACryptoki &w) { return w.GetAttributeValue(kSession, 10, gTemplate + 1, 1); },
       {kSession, 10, 1, CKA_LABEL}},
      {"SetAttributeValue", "C_SetAttributeValue",
       [](VELDACryptoki &w) { return w.SetAttributeValue(kSession, 11, gTemplate, 2); },
       {kSession, 11, 2, CKA_CLASS}},
      {"ChangeTokenName", "C_TRV_SetTokenLabel",
       [](VELDACryptoki &w) { return w.ChangeTokenName(kSession, "Label"); }, {kSession, 5}},
      {"UnblockUserPIN", "C_TRV_UnblockUserPIN",
       [](VELDACryptoki &w) { return w.UnblockUserPIN(kSession, "so", "user"); },
       {kSession, 2, 4}},
      {"InitializeToken", "C_TRV_InitToken",
       [](VELDACryptoki &w) { return w.InitializeToken(0, 6, TokenInitParams{}); }, {0, 6}},
      {"LoadCertificate", "C_TRV_LoadCert",
       [](VELDACryptoki &w) { return w.LoadCertificate(kSession, "/c.p12", "pass"); },
       {kSession, 4}},
      {"RefreshTokenFlag", "C_TRV_RefreshTokenFlag",
       [](VELDACryptoki &w) { return w.RefreshTokenFlag(12); }, {12}},
      {"LogIn", "C_TRV_Login", [](VELDACryptoki &w) { return w.LogIn(CKU_USER, kSession, "4321"); },
       {kSession, CKU_USER, 4}},
      {"GetSOPINLengthRange", "C_TRV_GetPinMinMax",
       [](VELDACryptoki &w) { return w.GetSOPINLengthRange(13, &tokenInfo); }, {1, 13}},
      {"GetKeyPairIndex", "C_TRV_FindPriPubKey",
       [](VELDACryptoki &w) { return w.GetKeyPairIndex(kSession, 1, 7, &partner); },
       {kSession, 1, 7}},
      {"GetPinVerificationStatus", "C_TRV_PINVerificationStatus",
       [](VELDACryptoki &w) { return w.GetPinVerificationStatus(kSession, &verified); },
       {kSession}},
  };
}

class WrapperCallTest : public RecordingModuleTest,
                        public ::testing::WithParamInterface<CallCase> {
protected:
  // For the LogIn row this gives "VELDACryptoki::LogIn() - ", the start of its trace lines.
  std::string Head() const { return std::string("VELDACryptoki::") + GetParam().method + "() - "; }
};

TEST_P(WrapperCallTest, MakesOneCallWithTheArgumentsInOrder)
{
  EXPECT_EQ(GetParam().call(Wrapper()), CKR_OK);

  const VeldfixCall call = OnlyCall();
  EXPECT_STREQ(call.function, GetParam().function);
  EXPECT_EQ(Values(call), GetParam().values);
}

TEST_P(WrapperCallTest, HandsBackTheModulesCodeAndTracesItInDecimal)
{
  // The failure must be armed before the call. The code has its top bit set, so the two forms
  // differ: the caller gets 0xFFFF0009 unchanged, while the trace shows it as a signed 32-bit
  // number, 0xFFFF0009 - 0x100000000 = -65527.
  veldfix_fail_next(GetParam().function, 0xFFFF0009UL);
  EXPECT_EQ(GetParam().call(Wrapper()), 0xFFFF0009UL);

  const auto lines = TraceLines();
  // Enter, error and exit make at least three lines. Stopping here also keeps the index size() - 2
  // below within range.
  ASSERT_GE(lines.size(), 3u);
  // rfind with position 0 tests for a prefix. An exact match would fail for ChangeTokenName, whose
  // first line says ENTER1.
  EXPECT_EQ(lines.front().rfind(Head() + "ENTER", 0), 0u) << lines.front();
  EXPECT_EQ(lines.back(), Head() + "EXIT\t ");
  // The error line is looked up from the end because some methods write further lines between
  // enter and error.
  EXPECT_EQ(lines[lines.size() - 2], Head() + GetParam().function + " Error = \t-65527");
}

TEST_P(WrapperCallTest, SuccessTracesNoErrorLine)
{
  ASSERT_EQ(GetParam().call(Wrapper()), CKR_OK);
  EXPECT_EQ(TraceText().find("Error"), std::string::npos);
  EXPECT_EQ(TraceLines().back(), Head() + "EXIT\t ");
}

// Each row runs through the three parameterized tests above, and its method name must be unique to
// keep the test names apart.
INSTANTIATE_TEST_SUITE_P(Methods, WrapperCallTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<CallCase> &info) {
                           return std::string(info.param.method);
                         });

// The numbers expected here are those the recording module writes. Session, partner and verified
// start with other values, so an output that the wrapper failed to pass through would keep its
// start value and fail.
TEST_F(RecordingModuleTest, OutputArgumentsComeBackAsTheModuleWroteThem)
{
  CK_SESSION_HANDLE session = 0;
  ASSERT_EQ(Wrapper().OpenSession(1, &session), CKR_OK);
  EXPECT_EQ(session, 0x55u);

  CK_SLOT_ID slots[2] = {};
  CK_ULONG count = 2;
  ASSERT_EQ(Wrapper().GetSlotList(CK_FALSE, slots, &count), CKR_OK);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(slots[1], 2u);

  CK_TOKEN_INFO info{};
  ASSERT_EQ(Wrapper().GetSOPINLengthRange(1, &info), CKR_OK);
  EXPECT_EQ(info.ulMinPinLen, 6u);
  EXPECT_EQ(info.ulMaxPinLen, 12u);

  CK_BYTE partner = 0;
  ASSERT_EQ(Wrapper().GetKeyPairIndex(session, 0, 4, &partner), CKR_OK);
  EXPECT_EQ(partner, 5);

  CK_BBOOL verified = CK_FALSE;
  ASSERT_EQ(Wrapper().GetPinVerificationStatus(session, &verified), CKR_OK);
  EXPECT_EQ(verified, CK_TRUE);
}

TEST_F(RecordingModuleTest, LogInTracesTheUserTypeAndPassesItOn)
{
  // The two named types end their line with a tab and a blank, while another value such as 2 is
  // printed as a number after the tab and still reaches the module.
  const std::pair<CK_USER_TYPE, const char *> rows[] = {
      {CKU_SO, "VELDACryptoki::LogIn() - User Type = CKU_SO\t "},
      {CKU_USER, "VELDACryptoki::LogIn() - User Type = CKU_USER\t "},
      {2, "VELDACryptoki::LogIn() - User Type = \t2"},
  };
  for (const auto &[userType, line] : rows) {
    // Recorder and log file are both cleared for each row. Otherwise the second pass would find
    // two recorded calls and the first pass's lines in front of its own.
    veldfix_reset();
    std::filesystem::remove(m_root.TraceLogPath());
    ASSERT_EQ(Wrapper().LogIn(userType, kSession, "1234"), CKR_OK);
    const std::vector<std::string> expected = {"VELDACryptoki::LogIn() - ENTER\t ", line,
                                               "VELDACryptoki::LogIn() - EXIT\t "};
    EXPECT_EQ(TraceLines(), expected);
    // Index 1 is the user type, since the session comes first among the recorded numbers.
    EXPECT_EQ(OnlyCall().values[1], userType);
  }
}

// This method has two enter lines, ENTER1 and ENTER2, and one exit line. Comparing the whole list
// also fixes their order.
TEST_F(RecordingModuleTest, ChangeTokenNameTracesTwoEnterLines)
{
  ASSERT_EQ(Wrapper().ChangeTokenName(kSession, "New"), CKR_OK);
  const std::vector<std::string> expected = {"VELDACryptoki::ChangeTokenName() - ENTER1\t ",
                                             "VELDACryptoki::ChangeTokenName() - ENTER2\t ",
                                             "VELDACryptoki::ChangeTokenName() - EXIT\t "};
  EXPECT_EQ(TraceLines(), expected);
}

TEST_F(RecordingModuleTest, InitializeTokenHandsOnTheRecordAndTracesTheFlagLine)
{
  // Room for 32 characters and a NUL. The rest of the array is zero, so the recorded label can be
  // compared as a C string.
  CK_BYTE label[33] = "Fresh token";
  CK_BYTE userPin[16] = {'1', '1', '2', '2'};
  CK_BYTE soPin[16] = {'9', '8', '7', '6', '5', '4'};
  // Filled by position, so the values must follow the member order: for each PIN its pointer,
  // length, error limit, maximum and minimum, then the key pair count and the clear-card switch.
  // Limits, maxima and minima differ between the user and SO PIN, so a mix-up of the two would
  // show.
  TokenInitParams params{label, userPin, 4, 5, 16, 4, soPin, 6, 3, 12, 6, 7, 1};

  ASSERT_EQ(Wrapper().InitializeToken(0, 2, params), CKR_OK);

  const VeldfixCall call = OnlyCall();
  EXPECT_STREQ(reinterpret_cast<const char *>(call.initLabel), "Fresh token");
  // The PIN buffers hold 16 bytes, but 4 and 6 are passed as lengths, so the recorded bytes end
  // there and carry no zero filling.
  EXPECT_EQ(Bytes(call, 0), "1122");
  EXPECT_EQ(Bytes(call, 1), "987654");
  const TokenInitParams &seen = call.initParams;
  EXPECT_EQ(seen.ulUserPinErrorLimit, 5u);
  EXPECT_EQ(seen.ulUserPinMaxLen, 16u);
  EXPECT_EQ(seen.ulUserPinMinLen, 4u);
  EXPECT_EQ(seen.ulSoPinErrorLimit, 3u);
  EXPECT_EQ(seen.ulSoPinMaxLen, 12u);
  EXPECT_EQ(seen.ulSoPinMinLen, 6u);
  EXPECT_EQ(seen.ulMaxRsaKeyPairs, 7u);
  EXPECT_EQ(seen.bEnableClearCard, 1);
  // The flag line ends with a tab and a blank and shows no value, although the switch is set to 1
  // here.
  const std::vector<std::string> expected = {
      "VELDACryptoki::InitializeToken() - ENTER\t ",
      "VELDACryptoki::InitializeToken() - QLX7 Flag = \t ",
      "VELDACryptoki::InitializeToken() - EXIT\t "};
  EXPECT_EQ(TraceLines(), expected);
}

// Forces failures so that the error lines are searched too, not just enter and exit. Each failure
// is armed right before the call it is meant for.
TEST_F(RecordingModuleTest, NoPinOrPasswordReachesTheTrace)
{
  veldfix_fail_next("C_TRV_Login", CKR_PIN_INCORRECT);
  Wrapper().LogIn(CKU_USER, kSession, "73914682");
  veldfix_fail_next("C_SetPIN", CKR_PIN_INCORRECT);
  Wrapper().SetPIN(kSession, "73914682", "55102938");
  veldfix_fail_next("C_TRV_LoadCert", CKR_PIN_INCORRECT);
  Wrapper().LoadCertificate(kSession, "/c.p12", "s3cr3tPassw0rd");
  // 17 characters, one over the limit, so this takes the wrapper's own refusal, which writes a
  // trace line of its own.
  Wrapper().LogIn(CKU_USER, kSession, "73914682739146827");  // refused: too long

  const std::string trace = TraceText();
  // An empty trace would pass the search below without proving anything.
  ASSERT_FALSE(trace.empty());
  // Short beginnings of the secrets are searched for, so a PIN or password that was written in
  // part would be found as well.
  for (const char *secret : {"7391", "5510", "s3cr3t"}) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  }
}

TEST_F(RecordingModuleTest, DestructionTracesDetachAndUnload)
{
  // Destroyed by hand, while the fixture and its log file still exist, so the destructor's lines
  // can be read. The list is the whole trace, so a line written before them would fail the test
  // too.
  m_wrapper.reset();
  const std::vector<std::string> expected = {"VELDACryptoki::~VELDACryptoki()\t ",
                                             "VELDACryptoki::~VELDACryptoki() - Detach\t ",
                                             "VELDACryptoki::~VELDACryptoki() - Unload\t "};
  EXPECT_EQ(TraceLines(), expected);
}

}  // namespace
