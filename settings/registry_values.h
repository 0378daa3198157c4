// Writing REG_SZ values under HKEY_LOCAL_MACHINE, and the names of the values the store
// writes for other components.
#pragma once

#include "platform/win_types.h"
#include "settings/settings_records.h"

#include <string>

namespace settings {

// Registry names, not file paths: they keep their backslashes.
constexpr const char *kSdkKey = "Software\\Tarvonic Ltd.\\VELDA SDK";
constexpr const char *kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char *kStartupValueName = "BREVIL";
constexpr const char *kPinCacheValueName = "PINCACHE";

// Opens the existing sub-key in the view (never creating it) and sets the REG_SZ value, its
// terminating NUL included in the data. Returns the Win32 code of the failing step, 0 on
// success, -1 for a view out of range.
LONG WriteRegistryText(const std::u16string &subKey, const std::u16string &valueName,
                       const std::u16string &data, RegistryView view);

// "00000001" or "00000000", as the components read a switch.
const char *RegistrySwitchText(bool on);

// The values of one log kind: CSPLOG/CSPDIR, PKCLOG/PKCDIR or KSPLOG/KSPDIR.
struct LogValueNames {
  const char *enabled;
  const char *location;
};
// Null for a kind out of range.
const LogValueNames *LogValueNamesFor(LogKind kind);

}  // namespace settings
