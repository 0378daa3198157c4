// What a token does with PINs, its label and its initialisation: the rules behind
// C_TRV_Login, C_SetPIN, C_TRV_UnblockUserPIN, C_TRV_SetTokenLabel and C_TRV_InitToken,
// as plain functions on the model. Results are PKCS#11 return codes; 1 to 14 only ever
// mean tries left after a wrong PIN.
#pragma once

#include "simtoken/model.h"

#include <p11-kit/pkcs11.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace simtoken {

// Highest number of tries left that is reported as a number; above it a wrong PIN gives
// CKR_PIN_INCORRECT.
inline constexpr unsigned long kMaxReportedTriesLeft = 14;

// Stores a new PIN (fresh salt and hash), fills the counter and unlocks.
void StorePin(PinState &pin, const std::uint8_t *bytes, std::size_t length);
// True when the bytes are the PIN; touches no counter.
bool PinMatches(const PinState &pin, const std::uint8_t *bytes, std::size_t length);

// A PIN entry that counts: CKR_OK (counter full again); after a wrong PIN the tries left
// (1 to 14), CKR_PIN_INCORRECT (more than 14 left) or CKR_PIN_LOCKED (none left: locks);
// CKR_PIN_LOCKED at once when locked.
CK_RV VerifyPin(PinState &pin, const std::uint8_t *bytes, std::size_t length);

// A new PIN's bytes and length against the role's limits: CKR_OK, CKR_PIN_LEN_RANGE,
// CKR_PIN_INVALID (a byte outside 0x21..0x7F).
CK_RV CheckNewPin(const PinState &pin, const std::uint8_t *bytes, std::size_t length);

// C_SetPIN for a logged-in role: a wrong old PIN counts like VerifyPin but answers
// CKR_PIN_INCORRECT (or CKR_PIN_LOCKED when it locked); then the new PIN is checked.
CK_RV ChangePin(PinState &pin, const std::uint8_t *oldPin, std::size_t oldLength,
                const std::uint8_t *newPin, std::size_t newLength);

// Verifies the SO PIN (counting) and sets the User PIN: counter full, unlocked.
CK_RV UnblockUserPin(Token &token, const std::uint8_t *soPin, std::size_t soLength,
                     const std::uint8_t *newPin, std::size_t newLength);

// Stores a label of at most kLabelSize bytes (trailing blanks dropped, padded when shown);
// CKR_ARGUMENTS_BAD for a longer one.
CK_RV SetLabel(Token &token, const std::uint8_t *label, std::size_t length);

// What C_TRV_InitToken gives the token. The PIN bytes are wiped on destruction.
struct InitParameters {
  std::string label;
  std::string userPin;
  unsigned long userPinErrorLimit = 8;
  unsigned long userPinMinLength = 4;
  unsigned long userPinMaxLength = 16;
  std::string soPin;
  unsigned long soPinErrorLimit = 8;
  unsigned long soPinMinLength = 4;
  unsigned long soPinMaxLength = 16;
  unsigned long maxRsaKeyPairs = 10;
  bool clearCardEnabled = true;

  InitParameters() = default;
  InitParameters(const InitParameters &) = default;
  InitParameters &operator=(const InitParameters &) = default;
  ~InitParameters();
};

// CKR_TRV_ZEROIZE_DISABLED, changing nothing, when the token's last initialisation switched
// its clear function off. Then checks the parameters (CKR_ARGUMENTS_BAD for impossible limits or a long label,
// CKR_PIN_LEN_RANGE / CKR_PIN_INVALID for a PIN), then sets label, PINs, limits, key-pair
// maximum and clear-card flag, marks the token initialised and wipes every object.
CK_RV InitializeToken(Token &token, const InitParameters &params);

// The CKF_* flags of the token information: the fixed ones and the PIN state.
unsigned long TokenInfoFlags(const Token &token);

// The field as the PKCS#11 records hold it: the text cut to width and blank-padded.
std::string BlankPadded(const std::string &text, std::size_t width);

}  // namespace simtoken
