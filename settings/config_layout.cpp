/*
 * Checks raw file bytes against the fixed key order without parsing values, by cutting off one
 * line for each key and comparing its start.
 */
#include "settings/config_layout.h"

#include "settings/setting_keys.h"

#include <wx/strconv.h>

namespace settings {
namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

bool IsUtf8(std::string_view bytes) {
  // With a null target ToWChar converts nothing and just measures, failing on malformed input.
  return bytes.empty() ||
         wxConvUTF8.ToWChar(nullptr, 0, bytes.data(), bytes.size()) != wxCONV_FAILED;
}

// The key alone is not enough: "BoolLaunchAtStartupX=1" is another key.
bool LineSetsKey(std::string_view line, std::string_view key) {
  // The strict size test makes line[key.size()] a valid index.
  return line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
         line[key.size()] == '=';
}

}  // namespace

bool HasExpectedLayout(std::string_view fileBytes) {
  if (!IsUtf8(fileBytes)) return false;
  std::string_view rest = fileBytes;
  for (std::size_t i = 0; i < kSettingKeyCount; ++i) {
    const std::size_t lineEnd = rest.find('\n');
    if (!LineSetsKey(rest.substr(0, lineEnd), KeyName(KeyAt(i)))) return false;
    // After a last line without a newline the rest is empty, so a key still due fails on the next
    // pass.
    rest = lineEnd == std::string_view::npos ? std::string_view() : rest.substr(lineEnd + 1);
  }
  return rest.find_first_not_of(kWhiteSpace) == std::string_view::npos;
}

}  // namespace settings
