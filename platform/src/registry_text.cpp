/*
 * Turns a hive into text and back. FormatHive writes the keys in map order, each as a section
 * followed by its values; ParseHive runs a HiveParser over the lines, where a section line selects
 * the current key and the value lines after it add to that key. The small encoders and decoders
 * work in pairs. A decoder answers nullopt for bad input, and the parser turns that into an
 * exception that carries the line number, so no partly read hive reaches the caller.
 */
#include "registry_text.h"

#include "ascii_case.h"
#include "platform/registry.h"
#include "utf_codec.h"

#include <optional>
#include <set>

namespace platform::detail {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

struct NamedType {
  DWORD type;
  std::string_view name;
};
// Searched by type when writing and by name when reading, so one entry here serves both
// directions.
constexpr NamedType kNamedTypes[] = {
    {REG_NONE, "REG_NONE"},   {REG_SZ, "REG_SZ"},       {REG_EXPAND_SZ, "REG_EXPAND_SZ"},
    {REG_BINARY, "REG_BINARY"}, {REG_DWORD, "REG_DWORD"}, {REG_MULTI_SZ, "REG_MULTI_SZ"},
    {REG_QWORD, "REG_QWORD"},
};

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view digits) {
  // Eight digits fill the 32 bits; a ninth would push the first one out of the value unnoticed.
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : digits) {
    const int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | std::uint32_t(digit);
  }
  return value;
}

void AppendHex(std::string &out, std::uint32_t value, int digits) {
  // Takes the highest digit first: 0x25 with four digits is shifted by 12, 8, 4 and 0 and gives
  // "0025".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// A raw '%' would read as an escape, a raw '"' would end a value name early, and a raw line feed
// would split the line. EncodeName takes proper surrogate pairs first, so the surrogates that get
// here are unpaired.
bool NeedsEscape(char32_t unit) {
  return unit < 0x20 || unit == 0x7F || unit == '%' || unit == '"' || IsHighSurrogate(unit) ||
         IsLowSurrogate(unit);
}

std::string EncodeName(std::u16string_view name) {
  std::string out;
  for (std::size_t at = 0; at < name.size(); ++at) {
    const char32_t unit = name[at];
    if (IsHighSurrogate(unit) && at + 1 < name.size() && IsLowSurrogate(name[at + 1])) {
      // The increment consumes the low half too, so the pair becomes one UTF-8 character.
      AppendUtf8(out, CombineSurrogates(unit, name[++at]));
    } else if (NeedsEscape(unit)) {
      out += '%';
      AppendHex(out, unit, 4);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::optional<std::u16string> DecodeName(std::string_view text) {
  std::u16string out;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '%') {
      // An escape is five characters long, so "%0022" at the very end of the text still fits,
      // while "%002" does not.
      if (at + 5 > text.size()) return std::nullopt;
      const auto unit = ParseHexNumber(text.substr(at + 1, 4));
      if (!unit) return std::nullopt;
      // Stored as a bare UTF-16 unit, which is how "%d800" brings back a lone surrogate.
      out += char16_t(*unit);
      at += 5;
      continue;
    }
    const auto decoded = DecodeUtf8At(text, at);
    if (!decoded.valid) return std::nullopt;
    AppendUtf16(out, decoded.value);
    at += decoded.length;
  }
  return out;
}

std::string FormatType(DWORD type) {
  for (const auto &named : kNamedTypes) {
    if (named.type == type) return std::string(named.name);
  }
  std::string out = "0x";
  AppendHex(out, type, 8);
  return out;
}

std::optional<DWORD> ParseType(std::string_view text) {
  for (const auto &named : kNamedTypes) {
    if (named.name == text) return named.type;
  }
  // Accepts one to eight digits in either case, although FormatType writes eight. A named type may
  // be given as a number too: "0x1" equals "REG_SZ".
  if (text.size() > 2 && text.substr(0, 2) == "0x") return ParseHexNumber(text.substr(2));
  return std::nullopt;
}

std::string FormatBytes(const std::vector<BYTE> &data) {
  std::string out;
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i > 0) out += ',';
    AppendHex(out, data[i], 2);
  }
  return out;
}

// Each byte takes two digits and a comma, hence the step of three. For "30,00" the first round
// reads 30 and finds the comma at 2; the second reads 00 at 3 and stops because 3 + 2 is the size.
// A trailing comma fails, as the next round finds no digits. Empty text is a value without bytes.
std::optional<std::vector<BYTE>> ParseBytes(std::string_view text) {
  std::vector<BYTE> data;
  if (text.empty()) return data;
  for (std::size_t at = 0;; at += 3) {
    if (at + 2 > text.size()) return std::nullopt;
    const int high = HexValue(text[at]), low = HexValue(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    data.push_back(BYTE(high * 16 + low));
    if (at + 2 == text.size()) return data;
    if (text[at + 2] != ',') return std::nullopt;
  }
}

class HiveParser {
 public:
  explicit HiveParser(const std::string &source) : source_(source) {}

  RegistryHive Parse(std::string_view text) {
    // The line number advances only after a line is parsed, so Fail names the line at hand. A last
    // line without a line feed sets start past the end, which also ends the loop.
    for (std::size_t start = 0; start < text.size(); ++line_) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      auto line = text.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ParseLine(line);
      start = end + 1;
    }
    // A member is not moved on return by itself; the move spares a copy of the hive and leaves the
    // parser spent.
    return std::move(hive_);
  }

 private:
  void ParseLine(std::string_view line) {
    if (line.empty() || line.front() == ';' || line.front() == '#') return;
    if (line.front() == '[') return ParseSection(line);
    if (line.front() == '"') return ParseValue(line);
    Fail("neither a key section nor a value");
  }

  void ParseSection(std::string_view line) {
    // Only the last character closes the section, so a ']' inside a key name needs no escape.
    if (line.size() < 2 || line.back() != ']') Fail("a key section does not end with ']'");
    const auto path = DecodeName(line.substr(1, line.size() - 2));
    if (!path || !IsValidKeyPath(*path)) Fail("the key path is not valid");
    // CreateKey's result could not tell a repeated section: "[A\B]" already creates "A", yet a
    // later "[A]" is allowed. The set holds only paths that had a section of their own, folded, so
    // "[a]" after "[A]" fails.
    if (!sections_.insert(FoldedAscii<char16_t>(*path)).second) Fail("the key appears twice");
    hive_.CreateKey(*path);
    current_ = hive_.FindKey(*path);
  }

  void ParseValue(std::string_view line) {
    if (current_ == nullptr) Fail("a value before the first key section");
    // The first quote after the opening one is the end, since a quote within the name is written
    // as %0022.
    const auto close = line.find('"', 1);
    if (close == std::string_view::npos) Fail("the value name has no closing quote");
    const auto name = DecodeName(line.substr(1, close - 1));
    if (!name) Fail("the value name is not valid");
    if (close + 1 >= line.size() || line[close + 1] != '=') Fail("no '=' after the value name");
    const auto rest = line.substr(close + 2);
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) Fail("no ':' after the value type");
    const auto type = ParseType(rest.substr(0, colon));
    if (!type) Fail("unknown value type");
    auto data = ParseBytes(rest.substr(colon + 1));
    if (!data) Fail("the value data is not hex bytes separated by commas");
    // SetValue would silently replace the earlier value, so duplicates are refused here and the
    // new value is appended directly.
    if (current_->FindValue(*name) != nullptr) Fail("the value appears twice");
    current_->values.push_back({*name, *type, std::move(*data)});
  }

  [[noreturn]] void Fail(const char *problem) const {
    throw RegistryFileCorrupt("registry file " + source_ + ", line " + std::to_string(line_) +
                              ": " + problem);
  }

  // Only a reference, so the string must outlive the parser; ParseHive uses the parser up within
  // one expression.
  const std::string &source_;
  RegistryHive hive_;
  std::set<std::u16string> sections_;
  RegistryKey *current_ = nullptr;  // stays valid: map nodes never move
  std::size_t line_ = 1;
};

}  // namespace

std::string FormatHive(const RegistryHive &hive, std::string_view title) {
  std::string out = "; " + std::string(title) + "\n";
  out += "; [key path], then one \"value name\"=type:bytes in hex per value\n";
  for (const auto &entry : hive.Keys()) {
    const auto &key = entry.second;
    // Every hive has a root, so one without values is left out; with values it is written as "[]".
    // Other keys are written even when empty, or they would be lost on the next read.
    if (key.path.empty() && key.values.empty()) continue;
    out += "\n[" + EncodeName(key.path) + "]\n";
    for (const auto &value : key.values) {
      out += '"' + EncodeName(value.name) + "\"=" + FormatType(value.type) + ':' +
             FormatBytes(value.data) + '\n';
    }
  }
  return out;
}

RegistryHive ParseHive(std::string_view text, const std::string &source) {
  return HiveParser(source).Parse(text);
}

}  // namespace platform::detail
