// Readers and tokens as velda-sim and the module's test controls change them: set up a
// system root's device state, attach and detach readers, insert, remove and move tokens,
// and describe them. Each change works on a DeviceState inside StateStore::Update, e.g.
//
//   simtoken::StateStore store(root);
//   store.Update([&](simtoken::DeviceState &s) { simtoken::AddReader(s, "Reader A"); });
//
// Failures (an unknown slot, a reader that already holds a token, a serial number in use)
// throw DeviceError, a counter at its end CounterExhausted (counters.h); nothing is
// changed then.
#pragma once

#include "simtoken/model.h"
#include "simtoken/state_store.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace simtoken {

class DeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a new token starts with. The PINs are wiped when the TokenSpec is destroyed.
struct TokenSpec {
  std::string serial;                  // empty: the next free serial number is given
  std::string label = "VELDA Token";
  bool supported = true;               // false: a card the module does not support
  bool initialized = true;             // false: a blank card, to be initialised first
  std::string userPin = kFactoryPin;
  std::string soPin = kFactoryPin;

  TokenSpec() = default;
  TokenSpec(const TokenSpec &) = default;
  TokenSpec &operator=(const TokenSpec &) = default;
  ~TokenSpec();
};

// Creates the state file of a system root with readers of these names and no token.
void CreateDeviceState(const std::string &systemRoot, const std::vector<std::string> &readerNames,
                       bool replaceExisting);

// A new token made from a spec (PINs hashed, counters full, no objects).
Token MakeToken(const TokenSpec &spec);

// Readers. AddReader returns the new slot ID; RemoveReader keeps a token that was in the
// reader among the removed tokens.
unsigned long AddReader(DeviceState &state, const std::string &description);
void RemoveReader(DeviceState &state, unsigned long slotId);

// Tokens. InsertNewToken puts a token made from spec into an empty reader and returns its
// serial number; InsertRemovedToken puts back a removed token by its serial number.
std::string InsertNewToken(DeviceState &state, unsigned long slotId, const TokenSpec &spec);
void InsertRemovedToken(DeviceState &state, unsigned long slotId, const std::string &serial);
// Takes the token out of its reader; returns its serial number.
std::string RemoveToken(DeviceState &state, unsigned long slotId);
// Throws what MoveToken would throw, and changes nothing.
void CheckMove(DeviceState &state, unsigned long fromSlotId, unsigned long toSlotId);
// Moves the token of one reader into another, empty one (a new insertion there).
void MoveToken(DeviceState &state, unsigned long fromSlotId, unsigned long toSlotId);

// The token logs its user out on its own: every process loses its login on this token.
void LogOutAutomatically(DeviceState &state, unsigned long slotId);

// Look-ups; null when there is none.
Reader *FindReader(DeviceState &state, unsigned long slotId);
const Reader *FindReader(const DeviceState &state, unsigned long slotId);
const Token *FindTokenBySerial(const DeviceState &state, const std::string &serial);

// Texts for a command line: one line per reader ("<slot>  <description>  <token or empty>"),
// and one token's state over several lines (counters, limits, flags, objects; never a PIN).
std::string DescribeReaders(const DeviceState &state);
std::string DescribeToken(const Token &token);

}  // namespace simtoken
