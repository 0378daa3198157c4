#include "state_json.h"

#include "hex.h"
#include "state_validation.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

namespace simtoken {
namespace {

using nlohmann::json;

// Because this cannot return, code after a check may rely on it: At dereferences its iterator
// without an else branch.
[[noreturn]] void Fail(const std::string &field, const std::string &problem)
{
  throw InvalidStateField(field, problem);
}

// Written into each document and required exactly on reading. There is no conversion between
// formats, so raising it makes files with the old number unreadable.
constexpr int kFormatVersion = 1;

json VersionToJson(const Version &v) { return json::array({v.major, v.minor}); }

json PinToJson(const PinState &pin)
{
  return json{{"salt", pin.saltHex},         {"hash", pin.hashHex},
              {"errorLimit", pin.errorLimit}, {"triesLeft", pin.triesLeft},
              {"minLength", pin.minLength},   {"maxLength", pin.maxLength},
              {"locked", pin.locked}};
}

// Attribute types as fixed-width hex keys, so the file reads in type order.
std::string AttributeKey(unsigned long type)
{
  // Room for a 64-bit type: "0x", 16 digits and the terminator take 19 bytes.
  char key[24];
  // Pads to at least eight digits: 0x102 becomes "0x00000102". Without the padding "0x11" would
  // sort before "0x2".
  std::snprintf(key, sizeof key, "0x%08lx", type);
  return key;
}

// Labels are bytes, as the module takes them (one byte per character, Latin-1 for
// the programs). Printable ASCII stays readable text; any other label is kept as hex, since
// JSON text holds UTF-8 only. Files from before hold every label as "label" text.
constexpr const char *kLabelText = "label";
constexpr const char *kLabelHex = "labelHex";

bool PrintableAscii(const std::string &text)
{
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

void PutLabel(json &token, const std::string &label)
{
  if (PrintableAscii(label))
    token[kLabelText] = label;
  else
    token[kLabelHex] = ToHex(Bytes(label.begin(), label.end()));
}

json ObjectToJson(const TokenObject &object)
{
  // Starts as an object, not as a default json, which is null: an object without attributes must
  // be written as {}, since ObjectFromJson refuses null.
  json attributes = json::object();
  for (const auto &[type, value] : object.attributes) attributes[AttributeKey(type)] = ToHex(value);
  return json{{"handle", object.handle}, {"attributes", attributes}};
}

json TokenToJson(const Token &t)
{
  json objects = json::array();
  for (const auto &object : t.objects) objects.push_back(ObjectToJson(object));
  json token{{"serial", t.serial},
             {"model", t.model},
             {"manufacturer", t.manufacturer},
             {"flags", t.flags},
             {"maxSessionCount", t.maxSessionCount},
             {"maxRwSessionCount", t.maxRwSessionCount},
             {"totalPublicMemory", t.totalPublicMemory},
             {"totalPrivateMemory", t.totalPrivateMemory},
             {"hardwareVersion", VersionToJson(t.hardwareVersion)},
             {"firmwareVersion", VersionToJson(t.firmwareVersion)},
             {"userPin", PinToJson(t.userPin)},
             {"soPin", PinToJson(t.soPin)},
             {"clearCardEnabled", t.clearCardEnabled},
             {"maxRsaKeyPairs", t.maxRsaKeyPairs},
             {"secretKeyLimit", t.secretKeyLimit},
             {"supported", t.supported},
             {"logoutCount", t.logoutCount},
             {"objects", objects}};
  PutLabel(token, t.label);
  return token;
}

json ReaderToJson(const Reader &r)
{
  // An empty reader writes "token": null instead of leaving the member out, because ReaderFromJson
  // treats a missing member as an error.
  return json{{"slotId", r.slotId},
              {"description", r.description},
              {"manufacturer", r.manufacturer},
              {"insertion", r.insertion},
              {"token", r.token ? TokenToJson(*r.token) : json(nullptr)}};
}

// One object of the document and where it stands in it ("readers[0].token"), so that
// every complaint names the field.
class Fields {
 public:
  // Without this check a list or a number would be reported as an object with a missing member,
  // since find on a non-object just returns end().
  Fields(const json &object, std::string path) : object_(object), path_(std::move(path))
  {
    if (!object_.is_object()) Fail(path_, "is not an object");
  }

  // The root has an empty path, so its members stand alone: "readers", not ".readers". Below it
  // "readers[0]" and "slotId" give "readers[0].slotId".
  std::string PathOf(const char *key) const { return path_.empty() ? key : path_ + "." + key; }

  // Returns a reference into the document, not a copy. It uses find because operator[] on a const
  // json has no defined result for a missing key.
  const json &At(const char *key) const
  {
    const auto found = object_.find(key);
    if (found == object_.end()) Fail(PathOf(key), "is missing");
    return *found;
  }

  // The default limit is the largest value Number can hold, so a number too big for the field is
  // refused instead of cut. A smaller limit can be passed, but a larger one would let the cast
  // lose bits.
  template <class Number>
  Number Unsigned(const char *key, std::uint64_t most = std::numeric_limits<Number>::max()) const
  {
    return UnsignedValue<Number>(At(key), PathOf(key), most);
  }

  bool Bool(const char *key) const
  {
    const json &value = At(key);
    if (!value.is_boolean()) Fail(PathOf(key), "is not true or false");
    return value.get<bool>();
  }

  bool Has(const char *key) const { return object_.contains(key); }

  std::string Text(const char *key) const
  {
    const json &value = At(key);
    if (!value.is_string()) Fail(PathOf(key), "is not text");
    return value.get<std::string>();
  }

  const json &Array(const char *key) const
  {
    const json &value = At(key);
    if (!value.is_array()) Fail(PathOf(key), "is not a list");
    return value;
  }

  // Relies on the kind the parser gives a number: 12 is unsigned, while 12.0 and 1e3 are floating
  // point and refused. So is an integer too large for 64 bits, which the parser also turns into
  // floating point.
  template <class Number>
  static Number UnsignedValue(const json &value, const std::string &path, std::uint64_t most)
  {
    // A negative number is never unsigned here: -1 must not turn into the largest value.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > most)
      Fail(path, "is not a whole number from 0 to " + std::to_string(most));
    return static_cast<Number>(value.get<std::uint64_t>());
  }

 private:
  // Not owned: the document must outlive this object and the references it hands out.
  const json &object_;
  std::string path_;
};

// StateChecker builds its paths in the same form, so a complaint reads alike whichever of the two
// finds the fault.
std::string Indexed(const std::string &path, std::size_t index)
{
  return path + "[" + std::to_string(index) + "]";
}

Version VersionFromJson(const json &j, const std::string &path)
{
  // The size must be known before j[0] and j[1] are read, as indexing a const array past its end
  // is undefined. Both [1] and [1, 2, 3] are refused.
  if (!j.is_array() || j.size() != 2) Fail(path, "is not a list of two numbers");
  return Version{Fields::UnsignedValue<std::uint8_t>(j[0], Indexed(path, 0), 255),
                 Fields::UnsignedValue<std::uint8_t>(j[1], Indexed(path, 1), 255)};
}

// Checks types and number ranges only. Whether salt and hash are hex, and whether the limits fit
// together, is left to ValidateState.
PinState PinFromJson(const Fields &j)
{
  PinState pin;
  pin.saltHex = j.Text("salt");
  pin.hashHex = j.Text("hash");
  pin.errorLimit = j.Unsigned<unsigned long>("errorLimit");
  pin.triesLeft = j.Unsigned<unsigned long>("triesLeft");
  pin.minLength = j.Unsigned<unsigned long>("minLength");
  pin.maxLength = j.Unsigned<unsigned long>("maxLength");
  pin.locked = j.Bool("locked");
  return pin;
}

TokenObject ObjectFromJson(const Fields &j)
{
  TokenObject object;
  object.handle = j.Unsigned<unsigned long>("handle");
  const json &attributes = j.At("attributes");
  if (!attributes.is_object()) Fail(j.PathOf("attributes"), "is not an object");
  for (const auto &[key, value] : attributes.items()) {
    const std::string path = j.PathOf("attributes") + "." + key;
    std::size_t used = 0;
    unsigned long type = 0;
    try {
      // Base 16 takes the key with or without "0x". used receives the number of characters read:
      // for "0x102z" it is 5 of 6, so the key is refused below. A key without digits or too large
      // throws, and both exceptions derive from logic_error.
      type = std::stoul(key, &used, 16);
    } catch (const std::logic_error &) {
      used = 0;
    }
    // The test for 0 is needed on its own: an empty key has size 0 and would pass the comparison.
    if (used == 0 || used != key.size()) Fail(path, "is not an attribute type in hex");
    if (!value.is_string()) Fail(path, "is not text");
    // FromHex knows nothing of the document, so its exception is exchanged here for one that names
    // the attribute.
    try {
      object.attributes[type] = FromHex(value.get<std::string>());
    } catch (const std::invalid_argument &) {
      Fail(path, "is not hex bytes");
    }
  }
  return object;
}

std::string LabelFromJson(const Fields &j)
{
  if (!j.Has(kLabelHex)) return j.Text(kLabelText);
  if (j.Has(kLabelText)) Fail(j.PathOf(kLabelHex), std::string("is given with ") + kLabelText + "; only one may be");
  const std::string hex = j.Text(kLabelHex);
  try {
    const Bytes bytes = FromHex(hex);
    return std::string(bytes.begin(), bytes.end());
  } catch (const std::invalid_argument &) {
    Fail(j.PathOf(kLabelHex), "is not hex bytes");
  }
}

Token TokenFromJson(const Fields &j)
{
  Token t;
  t.serial = j.Text("serial");
  t.label = LabelFromJson(j);
  t.model = j.Text("model");
  t.manufacturer = j.Text("manufacturer");
  t.flags = j.Unsigned<unsigned long>("flags");
  t.maxSessionCount = j.Unsigned<unsigned long>("maxSessionCount");
  t.maxRwSessionCount = j.Unsigned<unsigned long>("maxRwSessionCount");
  t.totalPublicMemory = j.Unsigned<unsigned long>("totalPublicMemory");
  t.totalPrivateMemory = j.Unsigned<unsigned long>("totalPrivateMemory");
  t.hardwareVersion = VersionFromJson(j.At("hardwareVersion"), j.PathOf("hardwareVersion"));
  t.firmwareVersion = VersionFromJson(j.At("firmwareVersion"), j.PathOf("firmwareVersion"));
  t.userPin = PinFromJson(Fields(j.At("userPin"), j.PathOf("userPin")));
  t.soPin = PinFromJson(Fields(j.At("soPin"), j.PathOf("soPin")));
  t.clearCardEnabled = j.Bool("clearCardEnabled");
  t.maxRsaKeyPairs = j.Unsigned<unsigned long>("maxRsaKeyPairs");
  t.secretKeyLimit = j.Unsigned<unsigned long>("secretKeyLimit");
  t.supported = j.Bool("supported");
  t.logoutCount = j.Unsigned<std::uint64_t>("logoutCount");
  const json &objects = j.Array("objects");
  for (std::size_t i = 0; i < objects.size(); ++i)
    t.objects.push_back(ObjectFromJson(Fields(objects[i], Indexed(j.PathOf("objects"), i))));
  return t;
}

Reader ReaderFromJson(const Fields &j)
{
  Reader r;
  r.slotId = j.Unsigned<unsigned long>("slotId");
  r.description = j.Text("description");
  r.manufacturer = j.Text("manufacturer");
  r.insertion = j.Unsigned<std::uint64_t>("insertion");
  const json &token = j.At("token");
  // null means an empty reader and leaves r.token unset. Anything else must be a complete token.
  if (!token.is_null()) r.token = TokenFromJson(Fields(token, j.PathOf("token")));
  return r;
}

}  // namespace

// The caller must keep the state's rules: a broken one is not noticed here, but StateFromJson
// would refuse the document.
json StateToJson(const DeviceState &state)
{
  json readers = json::array();
  for (const auto &reader : state.readers) readers.push_back(ReaderToJson(reader));
  json removed = json::array();
  for (const auto &token : state.removedTokens) removed.push_back(TokenToJson(token));
  return json{{"formatVersion", kFormatVersion},
              {"generation", state.generation},
              {"nextSlotId", state.nextSlotId},
              {"nextObjectHandle", state.nextObjectHandle},
              {"nextInsertion", state.nextInsertion},
              {"nextSerial", state.nextSerial},
              {"readers", readers},
              {"removedTokens", removed}};
}

DeviceState StateFromJson(const json &document)
{
  const Fields j(document, "");
  // Comes first, so that a document in another format is refused for its version and not for some
  // member it happens to lack.
  if (j.Unsigned<unsigned long>("formatVersion") != kFormatVersion)
    Fail("formatVersion", "is not " + std::to_string(kFormatVersion));
  DeviceState state;
  state.generation = j.Unsigned<std::uint64_t>("generation");
  state.nextSlotId = j.Unsigned<unsigned long>("nextSlotId");
  state.nextObjectHandle = j.Unsigned<unsigned long>("nextObjectHandle");
  state.nextInsertion = j.Unsigned<std::uint64_t>("nextInsertion");
  state.nextSerial = j.Unsigned<std::uint64_t>("nextSerial");
  const json &readers = j.Array("readers");
  for (std::size_t i = 0; i < readers.size(); ++i)
    state.readers.push_back(ReaderFromJson(Fields(readers[i], Indexed("readers", i))));
  const json &removed = j.Array("removedTokens");
  for (std::size_t i = 0; i < removed.size(); ++i)
    state.removedTokens.push_back(TokenFromJson(Fields(removed[i], Indexed("removedTokens", i))));
  // Must come last: slot IDs and handles are compared with the counters and across readers and
  // removed tokens, so the whole state has to be there.
  ValidateState(state);
  return state;
}

}  // namespace simtoken
