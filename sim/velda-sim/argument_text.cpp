#include "argument_text.h"

#include "command_line.h"
#include "platform/byte_text.h"
#include "platform/wide_text.h"
#include "simtoken/model.h"

#include <cstdio>
#include <optional>

namespace veldasim {
namespace {

// The length of the UTF-8 character at text[at] and its code point; 0 when the bytes there
// are not one (a stray continuation, a cut sequence, an overlong form or a surrogate).
std::size_t NextCharacter(const std::string &text, std::size_t at, char32_t &point)
{
  // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
  // fail the comparisons below.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    // The lead byte gives the length, the top bits of the code point and the least value that
    // needs this length. C3 A9 starts with point 3 and ends as (3 << 6) | 0x29 = 0xE9.
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  // Keeps the loop below from reading past the end when the last character is cut short.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    point = (point << 6) | (byte(at + i) & 0x3F);
  }
  // C0 80 decodes to 0, which is below 0x80, so this overlong form is refused here.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

bool IsControl(char32_t point) { return point < 0x20 || (point >= 0x7F && point <= 0x9F); }

std::string Escaped(const std::string &bytes)
{
  std::string text;
  char escape[8];
  for (const char c : bytes) {
    std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
    text += escape;
  }
  return text;
}

}  // namespace

void CheckArgumentText(const std::vector<std::string> &words, const std::vector<std::string> &secretOptions)
{
  // Carries over from one word to the next, since in "--user-pin P" it is the word before P that
  // makes P secret.
  std::string secretOf;  // the option whose value this word is, when that value is secret
  for (const std::string &word : words) {
    // The name used in errors is settled before the word is decoded, so a secret word is never put
    // into a message.
    std::string named = "the argument " + (secretOf.empty() ? Quoted(word) : "of " + secretOf);
    std::string nextSecretOf;
    for (const auto &option : secretOptions) {
      if (word == option) nextSecretOf = option;
      if (word.rfind(option + "=", 0) == 0) named = "the argument " + option + "=...";
    }
    char32_t point = 0;
    for (std::size_t at = 0; at < word.size();) {
      const std::size_t length = NextCharacter(word, at, point);
      if (length == 0) throw UsageError(named + " is not valid UTF-8");
      if (IsControl(point)) throw UsageError(named + " holds a control character");
      at += length;
    }
    secretOf = nextSecretOf;
  }
}

std::string Quoted(const std::string &word) { return Shown(word, true); }

std::string Shown(const std::string &word, bool inQuotes)
{
  std::string text = inQuotes ? "\"" : "";
  std::size_t characters = 0;
  std::size_t at = 0;
  char32_t point = 0;
  // An escaped character counts once, however many bytes it has: U+0085 is printed as \xC2\x85 and
  // uses up one of the places.
  for (; at < word.size() && characters < kMostQuotedCharacters; ++characters) {
    std::size_t length = NextCharacter(word, at, point);
    if (length == 0 || IsControl(point)) {
      // An invalid byte is escaped alone and decoding resumes at the next one, so the loop moves
      // on even in broken text.
      length = length == 0 ? 1 : length;
      text += Escaped(word.substr(at, length));
    } else {
      text += word.substr(at, length);
    }
    at += length;
  }
  if (inQuotes) text += '"';
  // Bytes left over mean the limit ended the loop. The length given is that of the whole word in
  // bytes, not in characters.
  if (at < word.size()) text += "... (" + std::to_string(word.size()) + " bytes)";
  return text;
}

std::uint64_t ParseNumber(const std::string &text, const std::string &what, std::uint64_t most)
{
  const auto fail = [&] {
    throw UsageError(what + " is a whole number from 0 to " + std::to_string(most) + ", not " + Quoted(text));
  };
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) fail();
  std::uint64_t value = 0;
  for (const char digit : text) {
    const std::uint64_t next = static_cast<std::uint64_t>(digit - '0');
    // Tests for overflow before multiplying. With most 255, the last digit of "256" finds value 25
    // above (255 - 6) / 10 = 24 and fails, while "255" passes with 25 against 25. The first test
    // keeps most - next from wrapping when most is below 9.
    if (next > most || value > (most - next) / 10) fail();
    value = value * 10 + next;
  }
  return value;
}

std::string LabelBytes(const std::string &text, const std::string &option)
{
  const std::u16string wide = platform::Utf8ToUtf16(text);
  const std::optional<std::string> bytes = platform::WideTextToBytes(wide);
  // A shorter result would mean a NUL character cut the text.
  if (!bytes || bytes->size() != wide.size())
    throw UsageError(option + " takes characters from U+0020 to U+00FF (one byte each), not " + Quoted(text));
  return *bytes;
}

void CheckNewTokenPin(const std::string &pin, const std::string &option)
{
  // A default PinState supplies the lengths, so this check follows the model's own limits. The
  // messages give the PIN's length, not its text.
  const simtoken::PinState limits;
  if (pin.empty()) throw UsageError(option + " must not be empty");
  if (pin.size() < limits.minLength || pin.size() > limits.maxLength)
    throw UsageError(option + " must have " + std::to_string(limits.minLength) + " to " +
                     std::to_string(limits.maxLength) + " characters, not " + std::to_string(pin.size()));
}

}  // namespace veldasim
