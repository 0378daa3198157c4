#include "state_json.h"

#include "hex.h"

#include <cstdio>
#include <stdexcept>

namespace simtoken {
namespace {

using nlohmann::json;

constexpr int kFormatVersion = 1;

json VersionToJson(const Version &v) { return json::array({v.major, v.minor}); }

Version VersionFromJson(const json &j)
{
  return Version{j.at(0).get<std::uint8_t>(), j.at(1).get<std::uint8_t>()};
}

json PinToJson(const PinState &pin)
{
  return json{{"salt", pin.saltHex},         {"hash", pin.hashHex},
              {"errorLimit", pin.errorLimit}, {"triesLeft", pin.triesLeft},
              {"minLength", pin.minLength},   {"maxLength", pin.maxLength},
              {"locked", pin.locked}};
}

PinState PinFromJson(const json &j)
{
  PinState pin;
  j.at("salt").get_to(pin.saltHex);
  j.at("hash").get_to(pin.hashHex);
  j.at("errorLimit").get_to(pin.errorLimit);
  j.at("triesLeft").get_to(pin.triesLeft);
  j.at("minLength").get_to(pin.minLength);
  j.at("maxLength").get_to(pin.maxLength);
  j.at("locked").get_to(pin.locked);
  return pin;
}

// Attribute types as fixed-width hex keys, so the file reads in type order.
std::string AttributeKey(unsigned long type)
{
  char key[24];
  std::snprintf(key, sizeof key, "0x%08lx", type);
  return key;
}

json ObjectToJson(const TokenObject &object)
{
  json attributes = json::object();
  for (const auto &[type, value] : object.attributes) attributes[AttributeKey(type)] = ToHex(value);
  return json{{"handle", object.handle}, {"attributes", attributes}};
}

TokenObject ObjectFromJson(const json &j)
{
  TokenObject object;
  j.at("handle").get_to(object.handle);
  for (const auto &[key, value] : j.at("attributes").items()) {
    std::size_t used = 0;
    unsigned long type = std::stoul(key, &used, 16);
    if (used != key.size()) throw std::invalid_argument("bad attribute type " + key);
    object.attributes[type] = FromHex(value.get<std::string>());
  }
  return object;
}

json TokenToJson(const Token &t)
{
  json objects = json::array();
  for (const auto &object : t.objects) objects.push_back(ObjectToJson(object));
  return json{{"serial", t.serial},
              {"label", t.label},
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
}

Token TokenFromJson(const json &j)
{
  Token t;
  j.at("serial").get_to(t.serial);
  j.at("label").get_to(t.label);
  j.at("model").get_to(t.model);
  j.at("manufacturer").get_to(t.manufacturer);
  j.at("flags").get_to(t.flags);
  j.at("maxSessionCount").get_to(t.maxSessionCount);
  j.at("maxRwSessionCount").get_to(t.maxRwSessionCount);
  j.at("totalPublicMemory").get_to(t.totalPublicMemory);
  j.at("totalPrivateMemory").get_to(t.totalPrivateMemory);
  t.hardwareVersion = VersionFromJson(j.at("hardwareVersion"));
  t.firmwareVersion = VersionFromJson(j.at("firmwareVersion"));
  t.userPin = PinFromJson(j.at("userPin"));
  t.soPin = PinFromJson(j.at("soPin"));
  j.at("clearCardEnabled").get_to(t.clearCardEnabled);
  j.at("maxRsaKeyPairs").get_to(t.maxRsaKeyPairs);
  j.at("secretKeyLimit").get_to(t.secretKeyLimit);
  j.at("supported").get_to(t.supported);
  j.at("logoutCount").get_to(t.logoutCount);
  for (const auto &object : j.at("objects")) t.objects.push_back(ObjectFromJson(object));
  return t;
}

json ReaderToJson(const Reader &r)
{
  return json{{"slotId", r.slotId},
              {"description", r.description},
              {"manufacturer", r.manufacturer},
              {"insertion", r.insertion},
              {"token", r.token ? TokenToJson(*r.token) : json(nullptr)}};
}

Reader ReaderFromJson(const json &j)
{
  Reader r;
  j.at("slotId").get_to(r.slotId);
  j.at("description").get_to(r.description);
  j.at("manufacturer").get_to(r.manufacturer);
  j.at("insertion").get_to(r.insertion);
  const json &token = j.at("token");
  if (!token.is_null()) r.token = TokenFromJson(token);
  return r;
}

}  // namespace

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

DeviceState StateFromJson(const json &j)
{
  if (j.at("formatVersion").get<int>() != kFormatVersion)
    throw std::invalid_argument("unknown format version");
  DeviceState state;
  j.at("generation").get_to(state.generation);
  j.at("nextSlotId").get_to(state.nextSlotId);
  j.at("nextObjectHandle").get_to(state.nextObjectHandle);
  j.at("nextInsertion").get_to(state.nextInsertion);
  j.at("nextSerial").get_to(state.nextSerial);
  for (const auto &reader : j.at("readers")) state.readers.push_back(ReaderFromJson(reader));
  for (const auto &token : j.at("removedTokens")) state.removedTokens.push_back(TokenFromJson(token));
  return state;
}

}  // namespace simtoken
