/*
 * Exercises the PIN, label and initialization rules of a token by calling the simtoken functions
 * straight on Token values in memory, without a reader or a state file. A test starts from
 * MakeToken, or from TokenWithLimit when the number of tries matters, and both give a token whose
 * user PIN is 40971536. VerifyPin, ChangePin and UnblockUserPin change counters inside the token
 * they are given, so the order of calls within a test is part of what it checks.
 */
#include "simtoken/devices.h"
#include "simtoken/token_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using simtoken::Token;

// The pointer borrows the string's storage. A literal passed here becomes a temporary that lives
// until the end of the full expression, long enough for the surrounding call, so the result must
// not be kept in a variable.
const std::uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const std::uint8_t *>(s.data()); }

// The limit is set before StorePin, and callers count on a full counter afterwards: with limit 8
// the first wrong PIN is answered with 7.
Token TokenWithLimit(unsigned long errorLimit)
{
  Token token = simtoken::MakeToken(simtoken::TokenSpec());
  token.userPin.errorLimit = errorLimit;
  simtoken::StorePin(token.userPin, Bytes("40971536"), 8);
  return token;
}

// wrongEntries needs exactly errorLimit answers, because the last one has to be the lock: limit 3
// gives 2, 1, CKR_PIN_LOCKED.
struct CounterCase {
  unsigned long errorLimit;
  std::vector<CK_RV> wrongEntries;  // the answers to consecutive wrong PINs
};

class PinCounterTest : public ::testing::TestWithParam<CounterCase> {};

TEST_P(PinCounterTest, WrongPinsCountDownThenLock)
{
  Token token = TokenWithLimit(GetParam().errorLimit);
  // VerifyPin returns the number of tries left as the CK_RV itself, so small numbers stand beside
  // the CKR_ codes in the expected answers.
  for (CK_RV expected : GetParam().wrongEntries)
    EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("11111111"), 8), expected);
  EXPECT_TRUE(token.userPin.locked);
  // Locked: even the right PIN is refused.
  EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("40971536"), 8), CKR_PIN_LOCKED);
}

// With limit 16 the first wrong PIN leaves 15 tries and gets the plain code; the second leaves 14
// and is the first to be answered with a number.
INSTANTIATE_TEST_SUITE_P(
    Limits, PinCounterTest,
    ::testing::Values(CounterCase{1, {CKR_PIN_LOCKED}},
                      CounterCase{3, {2, 1, CKR_PIN_LOCKED}},
                      CounterCase{8, {7, 6, 5, 4, 3, 2, 1, CKR_PIN_LOCKED}},
                      // More than 14 left: no number, a plain wrong PIN.
                      CounterCase{16, {CKR_PIN_INCORRECT, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                       CKR_PIN_LOCKED}}));

TEST(PinRules, RightPinFillsTheCounterAgain)
{
  Token token = TokenWithLimit(8);
  EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("0000"), 4), 7u);
  EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("0000"), 4), 6u);
  // The counter stands at 6 here. Without the refill to 8, the two wrong entries below would be
  // answered with 5 and 4 instead of 7 and 6.
  EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("40971536"), 8), CKR_OK);
  EXPECT_EQ(token.userPin.triesLeft, 8u);
  // A prefix of the PIN or the PIN with more bytes is wrong.
  EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("4097153"), 7), 7u);
  EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("409715360"), 9), 6u);
}

TEST(PinRules, PinIsKeptAsSaltedHash)
{
  Token a = simtoken::MakeToken(simtoken::TokenSpec());
  Token b = simtoken::MakeToken(simtoken::TokenSpec());
  EXPECT_EQ(a.userPin.hashHex.find("40971536"), std::string::npos);
  // Both tokens come from equal specs, so a fixed salt, or one derived from the PIN, would show up
  // here as equal values.
  EXPECT_NE(a.userPin.saltHex, b.userPin.saltHex);
  EXPECT_NE(a.userPin.hashHex, b.userPin.hashHex);  // same PIN, different salt
  EXPECT_TRUE(simtoken::PinMatches(a.userPin, Bytes("40971536"), 8));
}

// The PINs are std::string so that size() gives the length passed on, control characters included.
// The name becomes the test's suffix, so it must be unique and made of letters, digits or
// underscores.
struct ChangeCase {
  const char *name;
  std::string oldPin;
  std::string newPin;
  CK_RV expected;
};

class ChangePinTest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ChangePinTest, Codes)
{
  Token token = TokenWithLimit(8);
  const ChangeCase &c = GetParam();
  EXPECT_EQ(simtoken::ChangePin(token.userPin, Bytes(c.oldPin), c.oldPin.size(), Bytes(c.newPin), c.newPin.size()),
            c.expected);
  // Exactly one PIN matches afterwards: the new one on success, the old one after a refusal. A
  // change that is half done fails one of the two checks.
  bool changed = c.expected == CKR_OK;
  EXPECT_EQ(simtoken::PinMatches(token.userPin, Bytes(c.newPin), c.newPin.size()), changed);
  EXPECT_EQ(simtoken::PinMatches(token.userPin, Bytes("40971536"), 8), !changed);
}

// The length cases have 3 and 17 characters. The literal with the control character is split after
// \x01 because a hex escape takes in all hex digits that follow, and 678 would become part of it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangePinTest,
    ::testing::Values(ChangeCase{"Success", "40971536", "12345678", CKR_OK},
                      ChangeCase{"WrongOldPin", "99999999", "12345678", CKR_PIN_INCORRECT},
                      ChangeCase{"TooShort", "40971536", "123", CKR_PIN_LEN_RANGE},
                      ChangeCase{"TooLong", "40971536", "12345678901234567", CKR_PIN_LEN_RANGE},
                      ChangeCase{"Blank", "40971536", "1234 678", CKR_PIN_INVALID},
                      ChangeCase{"ControlCharacter", "40971536", std::string("1234\x01" "678"), CKR_PIN_INVALID}),
    [](const auto &info) { return std::string(info.param.name); });

// ChangePin hides the number of tries: the first wrong old PIN leaves 1 but is answered with
// CKR_PIN_INCORRECT, where VerifyPin would return 1. The second locks, and then the right old PIN
// no longer helps.
TEST(PinRules, ChangePinWithWrongOldPinCountsAndLocks)
{
  Token token = TokenWithLimit(2);
  EXPECT_EQ(simtoken::ChangePin(token.userPin, Bytes("0000"), 4, Bytes("12345678"), 8), CKR_PIN_INCORRECT);
  EXPECT_EQ(token.userPin.triesLeft, 1u);
  EXPECT_EQ(simtoken::ChangePin(token.userPin, Bytes("0000"), 4, Bytes("12345678"), 8), CKR_PIN_LOCKED);
  EXPECT_EQ(simtoken::ChangePin(token.userPin, Bytes("40971536"), 8, Bytes("12345678"), 8), CKR_PIN_LOCKED);
}

TEST(PinRules, UnblockSetsAndUnlocksTheUserPin)
{
  Token token = TokenWithLimit(1);
  ASSERT_EQ(simtoken::VerifyPin(token.userPin, Bytes("0000"), 4), CKR_PIN_LOCKED);
  // Wrong SO PIN: SO tries left; new PIN out of range: refused, nothing set.
  EXPECT_EQ(simtoken::UnblockUserPin(token, Bytes("0000"), 4, Bytes("24682468"), 8), 7u);
  // The SO PIN is checked before the new PIN is judged. The call fails on the length, yet the SO
  // counter goes from 7 back to 8, while the user PIN stays locked.
  EXPECT_EQ(simtoken::UnblockUserPin(token, Bytes("40971536"), 8, Bytes("12"), 2), CKR_PIN_LEN_RANGE);
  EXPECT_TRUE(token.userPin.locked);
  EXPECT_EQ(token.soPin.triesLeft, 8u);  // the right SO PIN filled it again
  EXPECT_EQ(simtoken::UnblockUserPin(token, Bytes("40971536"), 8, Bytes("24682468"), 8), CKR_OK);
  EXPECT_FALSE(token.userPin.locked);
  EXPECT_EQ(simtoken::VerifyPin(token.userPin, Bytes("24682468"), 8), CKR_OK);
}

// The limit is 32 bytes: 33 are refused and the previous label stays. An empty label is allowed
// and is shown as 32 blanks.
TEST(TokenRules, LabelIsStoredAndShownBlankPadded)
{
  Token token = simtoken::MakeToken(simtoken::TokenSpec());
  const std::string full(32, 'L');
  EXPECT_EQ(simtoken::SetLabel(token, Bytes(full), 32), CKR_OK);
  EXPECT_EQ(token.label, full);
  EXPECT_EQ(simtoken::SetLabel(token, Bytes(full + "X"), 33), CKR_ARGUMENTS_BAD);
  EXPECT_EQ(token.label, full);
  EXPECT_EQ(simtoken::SetLabel(token, Bytes("abc"), 3), CKR_OK);
  EXPECT_EQ(simtoken::BlankPadded(token.label, 32), "abc" + std::string(29, ' '));
  EXPECT_EQ(simtoken::SetLabel(token, Bytes(""), 0), CKR_OK);
  EXPECT_EQ(simtoken::BlankPadded(token.label, 32), std::string(32, ' '));
}

// The numbers all differ, so a value stored in the wrong field is noticed. Both PINs have 8
// characters, which fits 6 to 10 and is the lower end of 8 to 12.
simtoken::InitParameters GoodInit()
{
  simtoken::InitParameters p;
  p.label = "Fresh";
  p.userPin = "13572468";
  p.userPinErrorLimit = 5;
  p.userPinMinLength = 6;
  p.userPinMaxLength = 10;
  p.soPin = "86427531";
  p.soPinErrorLimit = 3;
  p.soPinMinLength = 8;
  p.soPinMaxLength = 12;
  p.maxRsaKeyPairs = 4;
  p.clearCardEnabled = false;
  return p;
}

TEST(TokenRules, InitializeSetsEverythingAndWipesObjects)
{
  simtoken::TokenSpec blank;
  blank.initialized = false;
  Token token = simtoken::MakeToken(blank);
  // A marker object, there only to show whether initialization wipes the object list.
  token.objects.push_back(simtoken::TokenObject{7, {}});
  ASSERT_EQ(simtoken::InitializeToken(token, GoodInit()), CKR_OK);
  EXPECT_TRUE(token.objects.empty());
  EXPECT_EQ(token.label, "Fresh");
  EXPECT_TRUE(token.flags & CKF_TOKEN_INITIALIZED);
  EXPECT_EQ(token.userPin.errorLimit, 5u);
  EXPECT_EQ(token.userPin.triesLeft, 5u);
  EXPECT_EQ(token.userPin.minLength, 6u);
  EXPECT_EQ(token.soPin.maxLength, 12u);
  EXPECT_EQ(token.maxRsaKeyPairs, 4u);
  EXPECT_FALSE(token.clearCardEnabled);
  EXPECT_TRUE(simtoken::PinMatches(token.userPin, Bytes("13572468"), 8));
  EXPECT_TRUE(simtoken::PinMatches(token.soPin, Bytes("86427531"), 8));
}

TEST(TokenRules, InitializeRefusesBadParametersAndKeepsTheToken)
{
  // Each spoil function breaks one field of good parameters, so the answer can only come from that
  // field. The minimum of 11 exceeds the maximum of 10, and the SO PIN with a blank has 9
  // characters, within range, so the blank is what gets refused.
  struct Case {
    void (*spoil)(simtoken::InitParameters &);
    CK_RV expected;
  };
  const Case cases[] = {
      {[](simtoken::InitParameters &p) { p.label = std::string(33, 'x'); }, CKR_ARGUMENTS_BAD},
      {[](simtoken::InitParameters &p) { p.userPinMinLength = 11; }, CKR_ARGUMENTS_BAD},
      {[](simtoken::InitParameters &p) { p.soPinErrorLimit = 0; }, CKR_ARGUMENTS_BAD},
      {[](simtoken::InitParameters &p) { p.userPin = "123"; }, CKR_PIN_LEN_RANGE},
      {[](simtoken::InitParameters &p) { p.soPin = "8642 7531"; }, CKR_PIN_INVALID},
  };
  for (const Case &c : cases) {
    Token token = simtoken::MakeToken(simtoken::TokenSpec());
    token.objects.push_back(simtoken::TokenObject{7, {}});
    simtoken::InitParameters params = GoodInit();
    c.spoil(params);
    EXPECT_EQ(simtoken::InitializeToken(token, params), c.expected);
    // The marker object and the old PIN survive, so the parameters must be checked before anything
    // is wiped.
    EXPECT_EQ(token.objects.size(), 1u);
    EXPECT_TRUE(simtoken::PinMatches(token.userPin, Bytes("40971536"), 8));
  }
}

TEST(TokenRules, InitializeRefusedOnceTheClearFunctionWasSwitchedOff)
{
  Token token = simtoken::MakeToken(simtoken::TokenSpec());
  ASSERT_EQ(simtoken::InitializeToken(token, GoodInit()), CKR_OK);  // switches it off
  token.objects.push_back(simtoken::TokenObject{7, {}});
  simtoken::InitParameters again = GoodInit();
  again.label = "Again";
  // The setting held by the token decides, not the one in the new parameters: asking for true here
  // does not open the way again.
  again.clearCardEnabled = true;
  EXPECT_EQ(simtoken::InitializeToken(token, again), 0xFFFFFFFFUL);
  EXPECT_EQ(token.label, "Fresh");
  EXPECT_EQ(token.objects.size(), 1u);
  EXPECT_FALSE(token.clearCardEnabled);
}

TEST(TokenRules, InfoFlagsFollowThePinState)
{
  Token token = TokenWithLimit(3);
  // Taken with all 3 tries left, this is the baseline that is masked out below, leaving only the
  // flags that the wrong PINs add. At 2 left the count is low, at 1 the final-try flag joins it,
  // and at 0 both give way to the locked flag.
  unsigned long fixed = simtoken::TokenInfoFlags(token);
  EXPECT_FALSE(fixed & (CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED));
  simtoken::VerifyPin(token.userPin, Bytes("0"), 1);
  EXPECT_EQ(simtoken::TokenInfoFlags(token) & ~fixed, CKF_USER_PIN_COUNT_LOW);
  simtoken::VerifyPin(token.userPin, Bytes("0"), 1);
  EXPECT_EQ(simtoken::TokenInfoFlags(token) & ~fixed, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY);
  simtoken::VerifyPin(token.userPin, Bytes("0"), 1);
  EXPECT_EQ(simtoken::TokenInfoFlags(token) & ~fixed, CKF_USER_PIN_LOCKED);
}

}  // namespace
