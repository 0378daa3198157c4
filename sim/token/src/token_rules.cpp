#include "simtoken/token_rules.h"

#include "simtoken/wipe.h"
#include "vendor/veld_pkcs11.h"

namespace simtoken {
namespace {

// A wrong entry: one try less, locked when none is left.
CK_RV CountWrongEntry(PinState &pin)
{
  // The count is unsigned, so lowering it from 0 would wrap to a huge number of tries.
  if (pin.triesLeft > 0) --pin.triesLeft;
  if (pin.triesLeft == 0) {
    pin.locked = true;
    return CKR_PIN_LOCKED;
  }
  // A small count is itself the return code: with 3 tries left, a wrong entry returns 2, if that
  // is within kMaxReportedTriesLeft. Callers must expect such values beside the CKR_ constants.
  return pin.triesLeft <= kMaxReportedTriesLeft ? pin.triesLeft : CKR_PIN_INCORRECT;
}

// The same limits CheckPin demands when the state file is read, so a token initialised here does
// not make the file unreadable.
bool ValidLimits(unsigned long errorLimit, unsigned long minLength, unsigned long maxLength)
{
  return errorLimit >= 1 && minLength >= 1 && minLength <= maxLength;
}

const std::uint8_t *BytesOf(const std::string &text)
{
  return reinterpret_cast<const std::uint8_t *>(text.data());
}

}  // namespace

CK_RV VerifyPin(PinState &pin, const std::uint8_t *bytes, std::size_t length)
{
  // Tested before the PIN is compared, so even the right PIN fails once locked.
  if (pin.locked) return CKR_PIN_LOCKED;
  if (!PinMatches(pin, bytes, length)) return CountWrongEntry(pin);
  pin.triesLeft = pin.errorLimit;
  return CKR_OK;
}

CK_RV CheckNewPin(const PinState &pin, const std::uint8_t *bytes, std::size_t length)
{
  if (length < pin.minLength || length > pin.maxLength) return CKR_PIN_LEN_RANGE;
  for (std::size_t i = 0; i < length; ++i) {
    // Refuses spaces, control characters below 0x21 and bytes from 0x80 up; 0x7F itself passes.
    if (bytes[i] < 0x21 || bytes[i] > 0x7F) return CKR_PIN_INVALID;
  }
  return CKR_OK;
}

CK_RV ChangePin(PinState &pin, const std::uint8_t *oldPin, std::size_t oldLength,
                const std::uint8_t *newPin, std::size_t newLength)
{
  if (pin.locked) return CKR_PIN_LOCKED;
  if (!PinMatches(pin, oldPin, oldLength)) {
    CK_RV rv = CountWrongEntry(pin);
    // Unlike VerifyPin, this hides the number of tries left and reports just locked or incorrect.
    return rv == CKR_PIN_LOCKED ? rv : CKR_PIN_INCORRECT;
  }
  // The old PIN was right, so the tries are restored even if the new PIN is then refused and the
  // old one stays.
  pin.triesLeft = pin.errorLimit;
  CK_RV rv = CheckNewPin(pin, newPin, newLength);
  if (rv != CKR_OK) return rv;
  StorePin(pin, newPin, newLength);
  return CKR_OK;
}

CK_RV UnblockUserPin(Token &token, const std::uint8_t *soPin, std::size_t soLength,
                     const std::uint8_t *newPin, std::size_t newLength)
{
  // A wrong entry here costs a try of the SO PIN, not of the user PIN. Whether the user PIN is
  // locked is not asked.
  CK_RV rv = VerifyPin(token.soPin, soPin, soLength);
  if (rv != CKR_OK) return rv;
  rv = CheckNewPin(token.userPin, newPin, newLength);
  if (rv != CKR_OK) return rv;
  StorePin(token.userPin, newPin, newLength);
  return CKR_OK;
}

CK_RV SetLabel(Token &token, const std::uint8_t *label, std::size_t length)
{
  // Measured before trimming, so padding counts towards the limit.
  if (length > kLabelSize) return CKR_ARGUMENTS_BAD;
  // Trailing blanks and zero bytes are dropped, so "Card  " is stored as "Card" and a label of
  // blanks as empty text.
  std::string text(reinterpret_cast<const char *>(label), length);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  token.label = text;
  return CKR_OK;
}

// Runs on each way out, so InitializeToken can return early without wiping. A new secret member
// must be added here.
InitParameters::~InitParameters()
{
  Wipe(userPin);
  Wipe(soPin);
}

CK_RV InitializeToken(Token &token, const InitParameters &params)
{
  // A card initialised with its clear function off can never be wiped again.
  if (!token.clearCardEnabled) return CKR_TRV_ZEROIZE_DISABLED;
  if (params.label.size() > kLabelSize) return CKR_ARGUMENTS_BAD;
  if (!ValidLimits(params.userPinErrorLimit, params.userPinMinLength, params.userPinMaxLength) ||
      !ValidLimits(params.soPinErrorLimit, params.soPinMinLength, params.soPinMaxLength))
    return CKR_ARGUMENTS_BAD;
  // The new PINs are built aside and the token is touched only after the last check, so a refusal
  // leaves it as it was.
  PinState user;
  user.errorLimit = params.userPinErrorLimit;
  user.minLength = params.userPinMinLength;
  user.maxLength = params.userPinMaxLength;
  PinState so;
  so.errorLimit = params.soPinErrorLimit;
  so.minLength = params.soPinMinLength;
  so.maxLength = params.soPinMaxLength;
  // Measured against the new limits from params, not those the token had.
  CK_RV rv = CheckNewPin(user, BytesOf(params.userPin), params.userPin.size());
  if (rv == CKR_OK) rv = CheckNewPin(so, BytesOf(params.soPin), params.soPin.size());
  if (rv != CKR_OK) return rv;
  StorePin(user, BytesOf(params.userPin), params.userPin.size());
  StorePin(so, BytesOf(params.soPin), params.soPin.size());
  token.userPin = user;
  token.soPin = so;
  // The result can be ignored: the label's length, its one cause of failure, was checked above.
  SetLabel(token, BytesOf(params.label), params.label.size());
  token.maxRsaKeyPairs = params.maxRsaKeyPairs;
  token.clearCardEnabled = params.clearCardEnabled;
  token.flags |= CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED;
  token.objects.clear();
  // Logins of other processes were made with the old PINs: they end here.
  ++token.logoutCount;
  return CKR_OK;
}

unsigned long TokenInfoFlags(const Token &token)
{
  unsigned long flags = token.flags;
  auto addPinFlags = [&flags](const PinState &pin, unsigned long countLow, unsigned long finalTry,
                              unsigned long locked) {
    if (pin.locked) {
      flags |= locked;
    } else {
      // With errorLimit 3, one try left sets both flags and two set the first. With errorLimit 1,
      // an untouched PIN sets just the final-try flag.
      if (pin.triesLeft < pin.errorLimit) flags |= countLow;
      if (pin.triesLeft == 1) flags |= finalTry;
    }
  };
  addPinFlags(token.userPin, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED);
  addPinFlags(token.soPin, CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED);
  return flags;
}

// Gives exactly width bytes without a terminator: "AB" with width 4 becomes "AB" and two blanks,
// and longer text is cut.
std::string BlankPadded(const std::string &text, std::size_t width)
{
  std::string field = text.substr(0, width);
  field.resize(width, ' ');
  return field;
}

}  // namespace simtoken
