// The simulated device model: readers, the tokens in them and the objects on the tokens.
// Plain values; every process reads them from the shared state file (state_store.h) and
// changes them only inside StateStore::Update. No PIN is kept in clear: a PIN is a salt
// and a hash, so nothing that shows a token can show its PINs.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace simtoken {

using Bytes = std::vector<std::uint8_t>;

// The factory default of the User PIN and the SO PIN of a new token.
inline constexpr const char *kFactoryPin = "40971536";

// Field widths of the PKCS#11 records the module fills (blank-padded there).
inline constexpr std::size_t kSlotDescriptionSize = 64;
inline constexpr std::size_t kManufacturerSize = 32;
inline constexpr std::size_t kLabelSize = 32;
inline constexpr std::size_t kModelSize = 16;
inline constexpr std::size_t kSerialSize = 16;
// Serial numbers given to tokens made without one are "VT" and the number: 14 digits fit.
inline constexpr std::uint64_t kLastGivenSerial = 99999999999999ULL;
// Token objects' handles lie below this one; the module numbers its session objects from here
// on, so the two never meet.
inline constexpr unsigned long kFirstSessionObjectHandle = 0x80000000UL;

struct Version {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
};

// One PIN role (User or SO). The hash is PBKDF2-HMAC-SHA256 over the PIN bytes.
struct PinState {
  std::string saltHex;
  std::string hashHex;
  unsigned long errorLimit = 8;  // wrong entries in a row before the PIN locks
  unsigned long triesLeft = 8;   // errorLimit after every right entry
  unsigned long minLength = 4;
  unsigned long maxLength = 16;
  bool locked = false;
};

// A token object: a handle unique in the whole state (never reused) and its attributes,
// each kept as the exact bytes a caller would read (CK_ULONG values in native width).
struct TokenObject {
  unsigned long handle = 0;
  std::map<unsigned long, Bytes> attributes;
};

struct Token {
  std::string serial;        // at most kSerialSize characters
  std::string label;         // at most kLabelSize characters, without padding
  std::string model = "VELDA Token";
  std::string manufacturer = "VELDA";
  unsigned long flags = 0;   // fixed CKF_* flags; the PIN flags are derived (token_rules.h)
  unsigned long maxSessionCount = 16;
  unsigned long maxRwSessionCount = 16;
  unsigned long totalPublicMemory = 32768;
  unsigned long totalPrivateMemory = 32768;
  Version hardwareVersion{1, 0};
  Version firmwareVersion{1, 0};
  PinState userPin;
  PinState soPin;
  bool clearCardEnabled = true;
  unsigned long maxRsaKeyPairs = 10;
  unsigned long secretKeyLimit = 16;
  bool supported = true;           // false: a card the module does not support
  std::uint64_t logoutCount = 0;   // automatic logouts so far; a change ends every login
  std::vector<TokenObject> objects;
};

// A reader (one slot). Its slot ID is given once and never reused.
struct Reader {
  unsigned long slotId = 0;
  std::string description;   // the reader's name; at most kSlotDescriptionSize characters
  std::string manufacturer = "VELDA";
  std::optional<Token> token;
  std::uint64_t insertion = 0;  // changes with every insertion: sessions of an earlier one end
};

struct DeviceState {
  std::uint64_t generation = 0;      // counts the writes of the state file
  unsigned long nextSlotId = 1;
  unsigned long nextObjectHandle = 1;
  std::uint64_t nextInsertion = 1;
  std::uint64_t nextSerial = 1;      // for tokens created without a serial number
  std::vector<Reader> readers;       // in slot list order
  std::vector<Token> removedTokens;  // taken out of their reader, kept to be inserted again
};

}  // namespace simtoken
