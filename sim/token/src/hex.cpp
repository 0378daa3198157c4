/*
 * Turns bytes into lowercase hex text and back, two digits a byte with the high half first;
 * reading takes either letter case and throws on other characters.
 */
#include "hex.h"

#include <stdexcept>

namespace simtoken {
namespace {

int DigitValue(char c)
{
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string ToHex(const Bytes &bytes)
{
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

Bytes FromHex(const std::string &text)
{
  if (text.size() % 2 != 0) throw std::invalid_argument("odd number of hex digits");
  Bytes bytes;
  bytes.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    int high = DigitValue(text[i]);
    int low = DigitValue(text[i + 1]);
    if (high < 0 || low < 0) throw std::invalid_argument("not a hex digit");
    // Both digits are 0 to 15 here, so "a7" gives 10 << 4 | 7 = 167; a -1 let through would set
    // all eight bits.
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return bytes;
}

}  // namespace simtoken
