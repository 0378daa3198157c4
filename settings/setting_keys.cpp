/*
 * Holds the table that ties each key to its name in the file and to the source of its default. An
 * enumerator's number is the index of its row and also its place in the file, so lookups are plain
 * indexing. ComputeDefaults walks the table once and turns each row into the text to be written,
 * building the log paths from the given folder.
 */
#include "settings/setting_keys.h"

#include "settings/settings_paths.h"

namespace settings {
namespace {

using S = DefaultSource;

// Rows must stand in enumerator order: TokenLabel has the value 10 and so reads the eleventh row,
// StrTokenLabel. For the log locations the second column is only a file name, which
// ComputeDefaults extends to a path.
constexpr std::array<SettingKeyInfo, kSettingKeyCount> kKeys = {{
    {"StrDefaultLanguage", "en", S::Fixed},
    {"BoolLaunchAtStartup", "0", S::Fixed},
    {"BoolMinimizeToTray", "0", S::Fixed},
    {"BoolAskOnExit", "1", S::Fixed},
    {"BoolAskToChangeDefaultPin", "1", S::Fixed},
    {"BoolAutoLogout", "0", S::Fixed},
    {"IntAutoLogoutTime", "1", S::Fixed},
    {"BoolInstallCertificate", "1", S::Fixed},
    {"BoolRemoveCertificate", "1", S::Fixed},
    {"BoolEnablePinCache", "1", S::Fixed},
    {"StrTokenLabel", "VELDA", S::Fixed},
    {"BoolAppendSerialNumberToLabel", "0", S::Fixed},
    {"IntMaxRsaKeyPairs", "10", S::Fixed},
    {"IntUserPinType", "0", S::Fixed},
    {"IntUserPinErrorLimit", "8", S::Fixed},
    {"StrDefaultUserPinValue", "40971536", S::Fixed},
    {"IntUserPinMinLen", "4", S::Fixed},
    {"IntUserPinMaxLen", "8", S::Fixed},
    {"BoolRandomUserPinUseNumbers", "1", S::Fixed},
    {"BoolRandomUserPinUseUppercaseLetters", "1", S::Fixed},
    {"BoolRandomUserPinUseLowercaseLetters", "1", S::Fixed},
    {"BoolRandomUserPinUseSymbols", "1", S::Fixed},
    {"IntSoPinType", "0", S::Fixed},
    {"IntSoPinErrorLimit", "8", S::Fixed},
    {"StrDefaultSoPinValue", "40971536", S::Fixed},
    {"IntSoPinMinLen", "4", S::Fixed},
    {"IntSoPinMaxLen", "8", S::Fixed},
    {"BoolRandomSoPinUseNumbers", "1", S::Fixed},
    {"BoolRandomSoPinUseUppercaseLetters", "1", S::Fixed},
    {"BoolRandomSoPinUseLowercaseLetters", "1", S::Fixed},
    {"BoolRandomSoPinUseSymbols", "1", S::Fixed},
    {"BoolEnableCsp86Log", "0", S::Fixed},
    {"StrCsp86LogLocation", "CSP_x86.LOG", S::LogPath86},
    {"BoolEnableCsp64Log", "0", S::Fixed},
    {"StrCsp64LogLocation", "CSP_x64.LOG", S::LogPath64},
    {"BoolEnableKsp86Log", "0", S::Fixed},
    {"StrKsp86LogLocation", "KSP_x86.LOG", S::LogPath86},
    {"BoolEnableKsp64Log", "0", S::Fixed},
    {"StrKsp64LogLocation", "KSP_x64.LOG", S::LogPath64},
    {"BoolEnablePkcs86Log", "0", S::Fixed},
    {"StrPkcs86LogLocation", "PKCS_x86.LOG", S::LogPath86},
    {"BoolEnablePkcs64Log", "0", S::Fixed},
    {"StrPkcs64LogLocation", "PKCS_x64.LOG", S::LogPath64},
}};

// Ties the last enumerator to the count: 42 + 1 = 43. It does not compare the order of the rows
// with the enumeration, so check that by hand when editing.
static_assert(static_cast<std::size_t>(SettingKey::Pkcs64LogLocation) + 1 == kSettingKeyCount,
              "one table row per key");

}  // namespace

// at() throws std::out_of_range for a key outside the table.
const SettingKeyInfo &KeyInfo(SettingKey key) { return kKeys.at(static_cast<std::size_t>(key)); }

const char *KeyName(SettingKey key) { return KeyInfo(key).name; }

// The index is not checked here, so it must be below kSettingKeyCount.
SettingKey KeyAt(std::size_t fileIndex) { return static_cast<SettingKey>(fileIndex); }

DefaultValues ComputeDefaults(const std::string &logFolder, bool isWindows64Bit) {
  DefaultValues values;
  for (std::size_t i = 0; i < kSettingKeyCount; ++i) {
    const SettingKeyInfo &info = kKeys[i];
    switch (info.source) {
      case S::Fixed:
        values[i] = info.defaultValue;
        break;
      case S::LogPath86:
        values[i] = DefaultLogPath(logFolder, info.defaultValue);
        break;
      case S::LogPath64:
        // On 32-bit Windows the entry stays in the array as empty text, so the positions of later
        // keys do not shift.
        values[i] = isWindows64Bit ? DefaultLogPath(logFolder, info.defaultValue) : std::string();
        break;
    }
  }
  return values;
}

}  // namespace settings
