// Texts about readers and tokens for a command line. They show counters and limits,
// never PIN material (the model holds none in clear, and the hashes are left out too).
#include "platform/byte_text.h"
#include "platform/wide_text.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/token_rules.h"

#include <sstream>

namespace simtoken {
namespace {

// A label is one byte per character (Latin-1); a terminal reads UTF-8.
std::string ShownLabel(const std::string &label)
{
  return platform::Utf16ToUtf8(platform::BytesToWideText(label));
}

std::string TokenSummary(const Token &token)
{
  std::string text = token.serial + " \"" + ShownLabel(token.label) + "\"";
  if (!token.supported) text += " (unsupported card)";
  else if (!(token.flags & CKF_TOKEN_INITIALIZED)) text += " (blank card)";
  return text;
}

// A PIN with the model's default limits gives "User PIN: 8 of 8 tries left, length 4 to 16"; ",
// locked" follows only when the flag is set.
void DescribePin(std::ostringstream &out, const char *role, const PinState &pin)
{
  out << role << " PIN: " << pin.triesLeft << " of " << pin.errorLimit << " tries left, length "
      << pin.minLength << " to " << pin.maxLength << (pin.locked ? ", locked" : "") << '\n';
}

const char *ClassName(const TokenObject &object)
{
  // ~0UL matches no case, so an object without a class reads "object", like one of an unlisted
  // class.
  switch (UlongAttribute(object, CKA_CLASS).value_or(~0UL)) {
    case CKO_DATA: return "data";
    case CKO_CERTIFICATE: return "certificate";
    case CKO_PUBLIC_KEY: return "public key";
    case CKO_PRIVATE_KEY: return "private key";
    case CKO_SECRET_KEY: return "secret key";
    default: return "object";
  }
}

}  // namespace

// Readers come in slot list order; removed tokens follow with "-" where the slot ID would be, as
// they sit in no slot.
std::string DescribeReaders(const DeviceState &state)
{
  std::ostringstream out;
  for (const auto &reader : state.readers) {
    out << reader.slotId << "  " << reader.description << "  "
        << (reader.token ? TokenSummary(*reader.token) : std::string("(empty)")) << '\n';
  }
  for (const auto &token : state.removedTokens) out << "-  (removed)  " << TokenSummary(token) << '\n';
  return out.str();
}

std::string DescribeToken(const Token &token)
{
  std::ostringstream out;
  out << "Serial number: " << token.serial << '\n'
      << "Label: " << ShownLabel(token.label) << '\n'
      << "Model: " << token.model << '\n'
      << "Manufacturer: " << token.manufacturer << '\n'
      << "Supported: " << (token.supported ? "yes" : "no") << '\n'
      << "Flags: 0x" << std::hex << TokenInfoFlags(token) << std::dec << '\n';
  DescribePin(out, "User", token.userPin);
  DescribePin(out, "SO", token.soPin);
  out << "Clear card: " << (token.clearCardEnabled ? "enabled" : "disabled") << '\n'
      << "Key pairs at most: " << token.maxRsaKeyPairs << '\n'
      << "Secret keys at most: " << token.secretKeyLimit << '\n'
      << "Public memory: " << FreeMemory(token, false) << " of " << token.totalPublicMemory << " free\n"
      << "Private memory: " << FreeMemory(token, true) << " of " << token.totalPrivateMemory << " free\n"
      << "Objects: " << token.objects.size() << '\n';
  for (const auto &object : token.objects) {
    out << "  " << object.handle << "  " << ClassName(object)
        << (IsPrivateObject(object) ? " (private)" : "") << '\n';
  }
  return out.str();
}

}  // namespace simtoken
