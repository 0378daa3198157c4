/*
 * Turns key IDs into names, decodes the hexadecimal form of a name, strips a reader prefix and
 * compares names, as pieces from which a key lookup is put together.
 */
#include "key_names.h"

#include "platform/byte_text.h"

namespace velstor {

namespace {

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

std::u16string KeyNameOfId(const unsigned char *id, std::size_t length) {
  return platform::BytesToWideText(std::string_view(reinterpret_cast<const char *>(id), length));
}

std::u16string HexKeyNameToKeyId(std::u16string_view name) {
  if (name.size() % 2 != 0) return {};
  std::u16string decoded;
  for (std::size_t at = 0; at < name.size(); at += 2) {
    const int high = HexDigit(name[at]);
    const int low = HexDigit(name[at + 1]);
    if (high < 0 || low < 0) return {};
    // "4a6B" decodes to "Jk"; "4100" fails at its second pair, and the "A" already decoded is
    // dropped.
    const int byte = high * 16 + low;
    if (byte == 0) return {};
    decoded.push_back(static_cast<char16_t>(byte));
  }
  return decoded;
}

std::u16string_view KeyIdentifierOf(std::u16string_view name, std::u16string_view reader) {
  // With reader "R1", "R1/abc" gives "abc", while "R1" alone comes back whole.
  if (reader.empty() || name.size() <= reader.size() || name.substr(0, reader.size()) != reader)
    return name;
  return name.substr(reader.size() + 1);
}

bool ListedNameMatches(std::u16string_view listed, std::u16string_view requested) {
  return !listed.empty() && platform::WideEqualIgnoringCase(listed, requested);
}

}  // namespace velstor
