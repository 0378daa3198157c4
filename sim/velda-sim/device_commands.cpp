#include "device_commands.h"

#include "argument_text.h"
#include "simtoken/devices.h"

#include <openssl/crypto.h>

#include <chrono>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

namespace veldasim {

namespace {

simtoken::StateStore Store() { return simtoken::StateStore::ForSystemRoot(); }

// A PIN from the command line, wiped when the option text goes out of use.
struct PinOption {
  std::string value;
  // OPENSSL_cleanse is used because a plain overwrite just before destruction could be optimised
  // away.
  ~PinOption() { OPENSSL_cleanse(value.data(), value.size()); }
};

// Longer than one poll of the main window and the poll's own time.
constexpr long kMoveHoldMs = 2000;

long ParseHoldMs(const std::string &text) {
  // The length is checked first, so "0000005" is refused although its value is in range. What
  // passes has at most six digits and fits in a long.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
    throw UsageError("--hold-ms takes a number of milliseconds (0 to 999999), not " + Quoted(text));
  return static_cast<long>(ParseNumber(text, "--hold-ms", 999999));
}

}  // namespace

unsigned long ResolveReader(const simtoken::DeviceState &state, const std::string &name) {
  // Descriptions come before slot IDs: a reader described as "2" is chosen over the one in slot 2.
  for (const auto &reader : state.readers)
    if (reader.description == name) return reader.slotId;
  if (!name.empty() && name.find_first_not_of("0123456789") == std::string::npos) {
    // Only words made of digits get here. A number too large for a slot ID fails in ParseNumber
    // with its own message.
    const auto slot = ParseNumber(name, "a slot ID", std::numeric_limits<unsigned long>::max());
    if (simtoken::FindReader(state, slot)) return slot;
  }
  throw UsageError("unknown reader " + Quoted(name) + " (see velda-sim list)");
}

void AddReaderCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({});
  args.ExpectPositionalCount(1);
  const std::string &name = args.Require(0, "the reader's name");
  unsigned long slot = 0;
  Store().Update([&](simtoken::DeviceState &state) {
    // Names must stay unique because ResolveReader returns the first reader whose description
    // matches. The check sits in the same update as the addition.
    for (const auto &reader : state.readers)
      if (reader.description == name) throw UsageError("a reader " + Quoted(name) + " exists already");
    slot = simtoken::AddReader(state, name);
  });
  out << "Reader " << Quoted(name) << " attached as slot " << slot << ".\n";
}

void RemoveReaderCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({});
  args.ExpectPositionalCount(1);
  const std::string &name = args.Require(0, "the reader");
  Store().Update([&](simtoken::DeviceState &state) {
    simtoken::RemoveReader(state, ResolveReader(state, name));
  });
  out << "Reader " << Quoted(name) << " removed.\n";
}

void InsertCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({"label", "serial", "user-pin", "so-pin", "unsupported", "blank"});
  args.ExpectPositionalCount(1);
  const std::string &name = args.Require(0, "the reader");
  const std::string serial = args.Value("serial", "");
  const std::string label = LabelBytes(args.Value("label", simtoken::TokenSpec().label), "--label");
  for (const char *option : {"user-pin", "so-pin"}) {
    if (!args.Has(option)) continue;
    PinOption pin{args.Value(option, "")};
    CheckNewTokenPin(pin.value, std::string("--") + option);
  }
  std::string inserted;
  Store().Update([&](simtoken::DeviceState &state) {
    const unsigned long slot = ResolveReader(state, name);
    for (const auto &removed : state.removedTokens) {
      if (!serial.empty() && removed.serial == serial) {
        simtoken::InsertRemovedToken(state, slot, serial);
        inserted = serial;
        return;
      }
    }
    simtoken::TokenSpec spec;
    spec.serial = serial;
    spec.label = label;
    spec.supported = !args.Flag("unsupported");
    spec.initialized = !args.Flag("blank");
    PinOption userPin{args.Value("user-pin", spec.userPin)};
    PinOption soPin{args.Value("so-pin", spec.soPin)};
    spec.userPin = userPin.value;
    spec.soPin = soPin.value;
    inserted = simtoken::InsertNewToken(state, slot, spec);
  });
  out << "Token " << inserted << " inserted into " << Quoted(name) << ".\n";
}

void RemoveCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({});
  args.ExpectPositionalCount(1);
  const std::string &name = args.Require(0, "the reader");
  std::string serial;
  Store().Update([&](simtoken::DeviceState &state) {
    serial = simtoken::RemoveToken(state, ResolveReader(state, name));
  });
  out << "Token " << serial << " removed from " << Quoted(name) << ".\n";
}

namespace {

// A hand takes a token out and puts it into another reader: for a while no reader holds it,
// and a program that polls the token count sees both changes.
void MoveByHand(const std::string &from, const std::string &to, long holdMs, std::ostream &out) {
  std::string serial;
  unsigned long toSlot = 0;
  Store().Update([&](simtoken::DeviceState &state) {
    const unsigned long fromSlot = ResolveReader(state, from);
    toSlot = ResolveReader(state, to);
    // Checked before the token is taken out, so that a refused move is noticed while the token is
    // still in its reader.
    simtoken::CheckMove(state, fromSlot, toSlot);
    serial = simtoken::RemoveToken(state, fromSlot);
  });
  // The flush of std::endl shows this line before the pause rather than after it.
  out << "Token " << serial << " taken out of " << Quoted(from) << "." << std::endl;
  // The pause lies between two separate updates, so the state without the token is in the store
  // while it lasts.
  std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  try {
    // The state may have changed during the pause, so this can fail although CheckMove passed. The
    // target is kept as a slot ID and not looked up by name again.
    Store().Update([&](simtoken::DeviceState &state) { simtoken::InsertRemovedToken(state, toSlot, serial); });
  } catch (const std::exception &e) {
    // Rethrown as a plain runtime_error, so even a usage error raised here ends with exit code 1.
    // The added text tells the user how to get the token back.
    throw std::runtime_error(std::string(e.what()) + "; the token stays removed (velda-sim insert READER --serial " +
                             serial + " puts it back)");
  }
}

}  // namespace

// --at-once moves the token between two polls, as when a reader and its token are carried
// together.
void MoveCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({"at-once", "hold-ms"});
  args.ExpectPositionalCount(2);
  const std::string &from = args.Require(0, "the reader the token is in");
  const std::string &to = args.Require(1, "the reader to move it to");
  // The default goes through the same parser as typed text. The value is parsed even with
  // --at-once, so a bad one is refused there too.
  const long holdMs = ParseHoldMs(args.Value("hold-ms", std::to_string(kMoveHoldMs)));
  if (args.Flag("at-once")) {
    Store().Update([&](simtoken::DeviceState &state) {
      // Both readers are resolved and the token is moved in one update, so no stored state lacks
      // the token in between.
      simtoken::MoveToken(state, ResolveReader(state, from), ResolveReader(state, to));
    });
  } else {
    MoveByHand(from, to, holdMs, out);
  }
  out << "Token moved from " << Quoted(from) << " to " << Quoted(to) << ".\n";
}

void LogoutCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({});
  args.ExpectPositionalCount(1);
  const std::string &name = args.Require(0, "the reader");
  Store().Update([&](simtoken::DeviceState &state) {
    simtoken::LogOutAutomatically(state, ResolveReader(state, name));
  });
  out << "The token in " << Quoted(name) << " has logged its user out.\n";
}

void ListCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({});
  args.ExpectPositionalCount(0);
  auto store = Store();
  const auto &state = store.Read();
  if (state.readers.empty()) {
    out << "No reader is attached.\n";
    return;
  }
  out << simtoken::DescribeReaders(state);
}

void ShowCommand(const CommandLine &args, std::ostream &out) {
  args.ExpectOnly({"serial"});
  auto store = Store();
  const auto &state = store.Read();
  // With --serial no reader may be named; without it exactly one must be.
  if (args.Has("serial")) {
    args.ExpectPositionalCount(0);
    const auto *token = simtoken::FindTokenBySerial(state, args.Value("serial", ""));
    if (!token) throw UsageError("no token has the serial number " + Quoted(args.Value("serial", "")));
    out << simtoken::DescribeToken(*token);
    return;
  }
  args.ExpectPositionalCount(1);
  const std::string &name = args.Require(0, "the reader (or --serial)");
  // ResolveReader returned a slot of this same state, so the reader is found and needs no null
  // check.
  const auto *reader = simtoken::FindReader(state, ResolveReader(state, name));
  if (!reader->token) throw UsageError("no token is in " + Quoted(name));
  out << simtoken::DescribeToken(*reader->token);
}

}  // namespace veldasim
