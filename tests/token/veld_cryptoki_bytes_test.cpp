// The bytes and lengths that texts become on their way to the module.
#include "recording_module_test.h"

#include "memory_scan.h"
#include "token/random_pin.h"

#include <functional>

namespace {

constexpr CK_SESSION_HANDLE kSession = 0x42;

// Builds the texts that go just over a limit, such as 17 digits for a login PIN of at most 16.
wxString Repeat(wxUniChar c, std::size_t count)
{
  // wxString takes the character first and the count second, the reverse of std::string, as in
  // label32(32, 'L').
  return wxString(c, count);
}

// One wrapper call together with the byte argument and the length it must produce. Both indexes
// address the recorded call's arrays, so they have to follow the argument order of the module
// function, not that of the wrapper method.
struct BytesCase {
  const char *name;
  std::function<CK_RV(VELDACryptoki &)> call;
  int argument;                  // which byte argument of the call
  // Some expected values contain or end with a zero byte. They are built with an explicit length
  // or by appending '\0', because conversion from a plain literal would stop at the first zero.
  std::string bytes;             // what the module received there
  CK_ULONG lengthValue;          // the length passed for it
  // Byte arguments and numeric arguments are counted apart: in the SetPIN cases the current PIN is
  // byte argument 0 with its length at 1, and the new PIN is byte argument 1 with its length at 2.
  int lengthValueIndex;          // its place among the numeric arguments
};

// Without this overload gtest would print a failing parameter as a dump of the struct's raw bytes.
void PrintTo(const BytesCase &c, std::ostream *os)
{
  *os << c.name;
}


// The lambdas that use the local strings capture them by copy, since they run long after this
// function has returned; capturing by reference would leave them dangling.
std::vector<BytesCase> Cases()
{
  // 32 characters is the longest accepted label, as the refused case with 33 shows, so this checks
  // that the limit itself still passes.
  const std::string label32(32, 'L');
  const std::string pin16 = "0123456789abcdef";
  const std::string pin32 = pin16 + pin16;
  const std::string path200 = "/" + std::string(199, 'p');
  return {
      {"LabelOf32CharactersWithoutTerminator",
       [=](VELDACryptoki &w) { return w.ChangeTokenName(kSession, label32); }, 0, label32, 32, 1},
      {"EmptyLabel", [](VELDACryptoki &w) { return w.ChangeTokenName(kSession, ""); }, 0, "", 0,
       1},
      {"LoginPinOf16Characters", [=](VELDACryptoki &w) { return w.LogIn(CKU_USER, kSession, pin16); },
       0, pin16, 16, 2},
      {"EmptyLoginPin", [](VELDACryptoki &w) { return w.LogIn(CKU_USER, kSession, ""); }, 0, "", 0,
       2},
      {"CharacterAboveFFKeepsItsLowByte",
       [](VELDACryptoki &w) { return w.LogIn(CKU_USER, kSession, wxString::FromUTF8("a\xC5\x81z")); },
       0, "aAz", 3, 2},
      {"CharacterBeyondFFFFCountsAsTwoUnits",
       [](VELDACryptoki &w) {
         // U+1F600 is the surrogate pair D83D DE00 in UTF-16. Keeping the low byte of each unit
         // gives 3D 00, so one character arrives as two bytes with length 2.
         return w.LogIn(CKU_USER, kSession, wxString::FromUTF8("\xF0\x9F\x98\x80"));
       },
       0, std::string("\x3D\x00", 2), 2, 2},
      {"SetPinCurrentOf32Characters",
       [=](VELDACryptoki &w) { return w.SetPIN(kSession, pin32, "new"); }, 0, pin32, 32, 1},
      {"SetPinNewOf32Characters", [=](VELDACryptoki &w) { return w.SetPIN(kSession, "old", pin32); },
       1, pin32, 32, 2},
      {"UnblockSoPinOf16Characters",
       [=](VELDACryptoki &w) { return w.UnblockUserPIN(kSession, pin16, "1"); }, 0, pin16, 16, 1},
      {"UnblockNewPinOf16Characters",
       [=](VELDACryptoki &w) { return w.UnblockUserPIN(kSession, "1", pin16); }, 1, pin16, 16, 2},
      {"PathOf200CharactersEndsWithNul",
       [=](VELDACryptoki &w) { return w.LoadCertificate(kSession, path200, "pw"); }, 0,
       path200 + '\0', 2, 1},
      {"PathGoesAsUtf8",
       [](VELDACryptoki &w) {
         // The path keeps both UTF-8 bytes C5 81 and ends with a zero byte. No length is passed
         // for it: the 2 expected among the numeric arguments is the length of the password "pw".
         return w.LoadCertificate(kSession, wxString::FromUTF8("/home/\xC5\x81ucja/k.p12"), "pw");
       },
       0, std::string("/home/\xC5\x81ucja/k.p12") + '\0', 2, 1},
      {"PasswordLowBytesWithNulAndLengthInCharacters",
       [](VELDACryptoki &w) {
         // U+0141 is reduced to its low byte 41, the letter A, so the module gets "pAss" and a
         // zero byte. The length stays 4 because the terminator is not counted.
         return w.LoadCertificate(kSession, "/k.p12", wxString::FromUTF8("p\xC5\x81" "ss"));
       },
       1, std::string("pAss") + '\0', 4, 1},
      {"EmptyPassword", [](VELDACryptoki &w) { return w.LoadCertificate(kSession, "/k.p12", ""); },
       1, std::string(1, '\0'), 0, 1},
  };
}

class TextBytesTest : public RecordingModuleTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(TextBytesTest, ModuleReceivesExactlyTheseBytes)
{
  const BytesCase &c = GetParam();
  ASSERT_EQ(c.call(Wrapper()), CKR_OK);

  const VeldfixCall call = OnlyCall();
  // Presence is checked apart from the content, because an empty label or PIN must still arrive as
  // an argument, with zero bytes and length 0.
  EXPECT_TRUE(call.bytesPresent[c.argument]);
  EXPECT_EQ(Bytes(call, c.argument), c.bytes);
  EXPECT_EQ(call.values[c.lengthValueIndex], c.lengthValue);
}

INSTANTIATE_TEST_SUITE_P(Texts, TextBytesTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<BytesCase> &info) {
                           // gtest appends this to the test name, so each case name must be unique
                           // in its suite and consist of letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// A call whose text is over the limit, with the code the wrapper itself must return:
// CKR_PIN_LEN_RANGE for PINs, CKR_ARGUMENTS_BAD for the label.
struct TooLongCase {
  const char *name;
  std::function<CK_RV(VELDACryptoki &)> call;
  CK_RV expected;
};

void PrintTo(const TooLongCase &c, std::ostream *os)
{
  *os << c.name;
}


class TooLongTextTest : public RecordingModuleTest,
                        public ::testing::WithParamInterface<TooLongCase> {};

// Cutting a text would set or try a PIN that nobody typed.
TEST_P(TooLongTextTest, IsRefusedWithoutCallingTheModule)
{
  EXPECT_EQ(GetParam().call(Wrapper()), GetParam().expected);
  EXPECT_EQ(veldfix_call_count(), 0u);
  // The refusal must also be traced, with the code in decimal: CKR_PIN_LEN_RANGE is 0xA2, so the
  // line ends in 162.
  EXPECT_NE(TraceText().find("() - Text Too Long Error = \t" + std::to_string(GetParam().expected)),
            std::string::npos)
      << TraceText();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, TooLongTextTest,
    ::testing::Values(
        TooLongCase{"LoginPin",
                    [](VELDACryptoki &w) { return w.LogIn(CKU_USER, kSession, Repeat('1', 17)); },
                    CKR_PIN_LEN_RANGE},
        TooLongCase{"LoginPinBeyondFFFF",
                    [](VELDACryptoki &w) {
                      // Fifteen digits and one character beyond FFFF are 16 characters but 17
                      // UTF-16 units. A limit that counted characters would let this text through.
                      return w.LogIn(CKU_USER, kSession,
                                     Repeat('1', 15) + wxString::FromUTF8("\xF0\x9F\x98\x80"));
                    },
                    CKR_PIN_LEN_RANGE},
        TooLongCase{"SetPinCurrent",
                    [](VELDACryptoki &w) { return w.SetPIN(kSession, Repeat('1', 33), "2"); },
                    CKR_PIN_LEN_RANGE},
        TooLongCase{"SetPinNew",
                    [](VELDACryptoki &w) { return w.SetPIN(kSession, "1", Repeat('2', 33)); },
                    CKR_PIN_LEN_RANGE},
        TooLongCase{"UnblockSoPin",
                    [](VELDACryptoki &w) { return w.UnblockUserPIN(kSession, Repeat('1', 17), "2"); },
                    CKR_PIN_LEN_RANGE},
        TooLongCase{"UnblockNewPin",
                    [](VELDACryptoki &w) { return w.UnblockUserPIN(kSession, "1", Repeat('2', 17)); },
                    CKR_PIN_LEN_RANGE},
        TooLongCase{"Label",
                    [](VELDACryptoki &w) { return w.ChangeTokenName(kSession, Repeat('L', 33)); },
                    CKR_ARGUMENTS_BAD}),
    [](const ::testing::TestParamInfo<TooLongCase> &info) { return std::string(info.param.name); });

struct SecretCase {
  const char *name;
  std::function<CK_RV(VELDACryptoki &, const wxString &)> call;
  // Used both to make this module function fail and to check that it was the one called, so it
  // must be the exact name the recorder reports.
  const char *function;
  int argument;   // which byte argument of the call carries the secret
};

void PrintTo(const SecretCase &c, std::ostream *os)
{
  *os << c.name;
}

// Secrets are held only shifted by this much, so that the test's own copy is never found.
constexpr unsigned char kShift = 0x41;
constexpr std::size_t kSecretLength = 16;   // the longest a login or unblock PIN may be

class SecretBytesTest : public RecordingModuleTest,
                        public ::testing::WithParamInterface<SecretCase> {};

// The wrapper's 8-bit copy of a PIN or password must be gone once the call returns,
// whatever the module answered. The caller's wide text is no match for the search.
TEST_P(SecretBytesTest, NoCopyIsLeftInMemoryAfterTheCall)
{
  if (!testsupport::CanSearchMemory()) GTEST_SKIP() << "memory cannot be searched in this build";
  const SecretCase &c = GetParam();
  const std::string shifted = testsupport::FreshShiftedDigits(kSecretLength, kShift);
  wxString secret;
  // The subtraction is done in int, and the cast brings it back into one byte: a stored 72 becomes
  // 31, the digit 1.
  for (const char byte : shifted) secret += wxUniChar(static_cast<unsigned char>(byte - kShift));
  // A refused PIN may leave the wrapper by another path than an accepted one, so both are
  // searched.
  for (const CK_RV answer : {CKR_OK, CKR_PIN_INCORRECT}) {
    SCOPED_TRACE(answer);
    veldfix_reset();
    // The recorder must hold no copy of its own, since the search would find it. That is why the
    // check below looks at the byte count and not at the bytes.
    veldfix_set_copy_bytes(0);
    if (answer != CKR_OK) veldfix_fail_next(c.function, answer);
    // Declared before the call and alive until the end of the round, so it covers the call as well
    // as the search.
    testsupport::FreedMemoryKept kept;
    ASSERT_EQ(c.call(Wrapper(), secret), answer);
    const VeldfixCall call = OnlyCall();
    ASSERT_STREQ(call.function, c.function);
    // Guards against an empty success: if the secret had never reached the module, finding no copy
    // would prove nothing. At least, not exactly, because a password is followed by a zero byte.
    ASSERT_GE(call.byteCount[c.argument], kSecretLength) << "the secret went to the module";
    EXPECT_EQ(testsupport::FindInWritableMemory(shifted, kShift), "")
        << "a copy of the secret is left in this mapping";
  }
  // Wiped only after the loop, as both rounds pass the same text.
  WipeString(secret);
}

// The other PIN of a two-PIN call is a fixed digit string, so only the argument named by the index
// carries the secret.
INSTANTIATE_TEST_SUITE_P(
    Calls, SecretBytesTest,
    ::testing::Values(
        SecretCase{"LoginPin",
                   [](VELDACryptoki &w, const wxString &pin) { return w.LogIn(CKU_USER, kSession, pin); },
                   "C_TRV_Login", 0},
        SecretCase{"SetPinCurrent",
                   [](VELDACryptoki &w, const wxString &pin) { return w.SetPIN(kSession, pin, "24681357"); },
                   "C_SetPIN", 0},
        SecretCase{"SetPinNew",
                   [](VELDACryptoki &w, const wxString &pin) { return w.SetPIN(kSession, "24681357", pin); },
                   "C_SetPIN", 1},
        SecretCase{"UnblockSoPin",
                   [](VELDACryptoki &w, const wxString &pin) { return w.UnblockUserPIN(kSession, pin, "24681357"); },
                   "C_TRV_UnblockUserPIN", 0},
        SecretCase{"UnblockNewPin",
                   [](VELDACryptoki &w, const wxString &pin) { return w.UnblockUserPIN(kSession, "24681357", pin); },
                   "C_TRV_UnblockUserPIN", 1},
        SecretCase{"Pkcs12Password",
                   [](VELDACryptoki &w, const wxString &password) {
                     return w.LoadCertificate(kSession, "/home/user/keys.p12", password);
                   },
                   "C_TRV_LoadCert", 1}),
    [](const ::testing::TestParamInfo<SecretCase> &info) { return std::string(info.param.name); });

}  // namespace
