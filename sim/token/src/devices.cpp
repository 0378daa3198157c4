#include "simtoken/devices.h"

#include "simtoken/counters.h"
#include "simtoken/token_rules.h"
#include "simtoken/wipe.h"

#include <algorithm>
#include <cstdio>

namespace simtoken {
namespace {

const std::uint8_t *BytesOf(const std::string &text)
{
  return reinterpret_cast<const std::uint8_t *>(text.data());
}

// The reference points into state.readers, so adding or erasing a reader makes it invalid.
Reader &ReaderOrThrow(DeviceState &state, unsigned long slotId)
{
  Reader *reader = FindReader(state, slotId);
  if (!reader) throw DeviceError("no reader with slot ID " + std::to_string(slotId));
  return *reader;
}

Reader &EmptyReaderOrThrow(DeviceState &state, unsigned long slotId)
{
  Reader &reader = ReaderOrThrow(state, slotId);
  if (reader.token) throw DeviceError("reader " + std::to_string(slotId) + " already holds a token");
  return reader;
}

// Removed tokens count too, so a token put back later cannot clash with one made in the meantime.
bool SerialInUse(const DeviceState &state, const std::string &serial)
{
  return FindTokenBySerial(state, serial) != nullptr;
}

std::string NextFreeSerial(DeviceState &state)
{
  for (;;) {
    const std::uint64_t number = TakeNumber(state.nextSerial, "nextSerial", kLastGivenSerial);
    char serial[kSerialSize + 1];
    std::snprintf(serial, sizeof serial, "VT%08llu", static_cast<unsigned long long>(number));
    if (!SerialInUse(state, serial)) return serial;
  }
}

void PutToken(DeviceState &state, Reader &reader, Token token)
{
  reader.insertion = TakeNumber(state.nextInsertion, "nextInsertion");
  reader.token = std::move(token);
}

}  // namespace

TokenSpec::~TokenSpec()
{
  Wipe(userPin);
  Wipe(soPin);
}

// The state is complete in memory before the store is touched, so a bad reader name throws without
// creating or replacing a file. Slot IDs follow the order of the names, from 1.
void CreateDeviceState(const std::string &systemRoot, const std::vector<std::string> &readerNames,
                       bool replaceExisting)
{
  DeviceState state;
  for (const auto &name : readerNames) AddReader(state, name);
  StateStore(systemRoot).Create(state, replaceExisting);
}

// Leaves an empty serial number as it is; InsertNewToken fills it in, since only the state knows
// which ones are free.
Token MakeToken(const TokenSpec &spec)
{
  if (spec.serial.size() > kSerialSize) throw DeviceError("serial number longer than 16 characters");
  if (spec.label.size() > kLabelSize) throw DeviceError("label longer than 32 characters");
  Token token;
  token.serial = spec.serial;
  token.label = spec.label;
  token.supported = spec.supported;
  token.flags = CKF_RNG | CKF_LOGIN_REQUIRED;
  // Both PINs are stored below even for a blank token; only these flags tell the two kinds apart.
  if (spec.initialized) token.flags |= CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED;
  StorePin(token.userPin, BytesOf(spec.userPin), spec.userPin.size());
  StorePin(token.soPin, BytesOf(spec.soPin), spec.soPin.size());
  return token;
}

unsigned long AddReader(DeviceState &state, const std::string &description)
{
  if (description.empty() || description.size() > kSlotDescriptionSize)
    throw DeviceError("a reader name has 1 to 64 characters");
  Reader reader;
  reader.slotId = TakeNumber(state.nextSlotId, "nextSlotId");
  reader.description = description;
  state.readers.push_back(std::move(reader));
  return state.readers.back().slotId;
}

void RemoveReader(DeviceState &state, unsigned long slotId)
{
  Reader &reader = ReaderOrThrow(state, slotId);
  // The token is saved before its reader is erased, so it can be inserted again elsewhere.
  if (reader.token) state.removedTokens.push_back(std::move(*reader.token));
  // ReaderOrThrow has shown that the ID exists, so the search cannot end at end(), which erase
  // would not accept.
  state.readers.erase(std::find_if(state.readers.begin(), state.readers.end(),
                                   [&](const Reader &r) { return r.slotId == slotId; }));
}

std::string InsertNewToken(DeviceState &state, unsigned long slotId, const TokenSpec &spec)
{
  // Checked before a serial number is drawn, so a failed insertion does not advance the counter.
  Reader &reader = EmptyReaderOrThrow(state, slotId);
  Token token = MakeToken(spec);
  if (token.serial.empty()) token.serial = NextFreeSerial(state);
  if (SerialInUse(state, token.serial)) throw DeviceError("serial number " + token.serial + " is in use");
  // Copied now because the token is moved away on the next line.
  std::string serial = token.serial;
  PutToken(state, reader, std::move(token));
  return serial;
}

void InsertRemovedToken(DeviceState &state, unsigned long slotId, const std::string &serial)
{
  Reader &reader = EmptyReaderOrThrow(state, slotId);
  auto it = std::find_if(state.removedTokens.begin(), state.removedTokens.end(),
                         [&](const Token &t) { return t.serial == serial; });
  if (it == state.removedTokens.end()) throw DeviceError("no removed token with serial number " + serial);
  // Moved out before the erase, which invalidates the iterator.
  Token token = std::move(*it);
  state.removedTokens.erase(it);
  PutToken(state, reader, std::move(token));
}

std::string RemoveToken(DeviceState &state, unsigned long slotId)
{
  Reader &reader = ReaderOrThrow(state, slotId);
  if (!reader.token) throw DeviceError("reader " + std::to_string(slotId) + " holds no token");
  std::string serial = reader.token->serial;
  state.removedTokens.push_back(std::move(*reader.token));
  // Moving the token out leaves the optional engaged with an emptied Token; without the reset the
  // reader would still count as full.
  reader.token.reset();
  return serial;
}

// Changes nothing, so it can also be asked ahead of a move. The equal-slot case comes first to get
// its own message instead of "already holds a token".
void CheckMove(DeviceState &state, unsigned long fromSlotId, unsigned long toSlotId)
{
  if (fromSlotId == toSlotId) throw DeviceError("a token cannot move into its own reader");
  EmptyReaderOrThrow(state, toSlotId);
  if (!ReaderOrThrow(state, fromSlotId).token)
    throw DeviceError("reader " + std::to_string(fromSlotId) + " holds no token");
}

// Both references stay valid because no reader is added or erased. The token keeps its objects,
// PIN counters and logoutCount, while the target reader gets a new insertion number.
void MoveToken(DeviceState &state, unsigned long fromSlotId, unsigned long toSlotId)
{
  CheckMove(state, fromSlotId, toSlotId);
  Reader &to = EmptyReaderOrThrow(state, toSlotId);
  Reader &from = ReaderOrThrow(state, fromSlotId);
  Token token = std::move(*from.token);
  from.token.reset();
  PutToken(state, to, std::move(token));
}

void LogOutAutomatically(DeviceState &state, unsigned long slotId)
{
  Reader &reader = ReaderOrThrow(state, slotId);
  if (!reader.token) throw DeviceError("reader " + std::to_string(slotId) + " holds no token");
  // The token stays inserted and the insertion number is unchanged; the new count alone signals
  // the logout.
  ++reader.token->logoutCount;
}

Reader *FindReader(DeviceState &state, unsigned long slotId)
{
  for (auto &reader : state.readers) {
    if (reader.slotId == slotId) return &reader;
  }
  return nullptr;
}

const Reader *FindReader(const DeviceState &state, unsigned long slotId)
{
  // The cast is sound because the other overload only reads, and the result becomes const again on
  // return.
  return FindReader(const_cast<DeviceState &>(state), slotId);
}

const Token *FindTokenBySerial(const DeviceState &state, const std::string &serial)
{
  for (const auto &reader : state.readers) {
    if (reader.token && reader.token->serial == serial) return &*reader.token;
  }
  for (const auto &token : state.removedTokens) {
    if (token.serial == serial) return &token;
  }
  return nullptr;
}

}  // namespace simtoken
