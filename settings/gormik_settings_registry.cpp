// The registry values and the start-up entry: only the choice of value, data and view is
// made here, the writing is settings::WriteRegistryText.
#include "settings/gormik_settings.h"

#include "platform/wide_text.h"
#include "settings/registry_values.h"

namespace {

constexpr LONG kOutOfRange = -1;

// Goes through UTF-8 to reach the UTF-16 text that WriteRegistryText takes. Plain character
// constants such as kSdkKey become a wxString first.
std::u16string Wide(const wxString &text) { return platform::Utf8ToUtf16(text.utf8_string()); }

// Fixes the sub-key to kSdkKey, so the PIN cache and log values land under the same key.
LONG WriteSdkValue(const char *valueName, const wxString &data, RegistryView view) {
  return settings::WriteRegistryText(Wide(settings::kSdkKey), Wide(valueName), Wide(data), view);
}

// Yields only the two explicit views; callers that want the default view pass RegistryViewDefault
// themselves.
RegistryView ExplicitView(bool view64) { return view64 ? RegistryView64 : RegistryView32; }

// The kind is checked before the registry is touched. LogKindCsp with on set writes "00000001" to
// CSPLOG.
LONG WriteLogEnabled(LogKind kind, bool on, RegistryView view) {
  const settings::LogValueNames *names = settings::LogValueNamesFor(kind);
  if (names == nullptr) return kOutOfRange;
  return WriteSdkValue(names->enabled, settings::RegistrySwitchText(on), view);
}

// An empty path is never written: the value keeps what it held.
LONG WriteLogLocation(LogKind kind, const wxString &path, RegistryView view) {
  const settings::LogValueNames *names = settings::LogValueNamesFor(kind);
  // A bad kind and an empty path give the same -1, so a caller cannot tell them apart by the
  // result.
  if (names == nullptr || path.empty()) return kOutOfRange;
  return WriteSdkValue(names->location, path, view);
}

}  // namespace

// The caller chooses the sub-key, and empty data is written as it is, unlike an empty log path.
LONG GORMIKSettings::WriteRegistryString(wxString subKey, wxString valueName, wxString data,
                                         RegistryView view) {
  return settings::WriteRegistryText(Wide(subKey), Wide(valueName), Wide(data), view);
}

// There is no rollback: when the 32-bit write fails, its code is returned while the 64-bit view
// already holds the new value.
LONG GORMIKSettings::SetPinCacheRegistry(bool allow, bool is64BitWindows) {
  const wxString data = settings::RegistrySwitchText(allow);
  if (!is64BitWindows) return WriteSdkValue(settings::kPinCacheValueName, data, RegistryViewDefault);
  const LONG written64 = WriteSdkValue(settings::kPinCacheValueName, data, RegistryView64);
  if (written64 != ERROR_SUCCESS) return written64;
  return WriteSdkValue(settings::kPinCacheValueName, data, RegistryView32);
}

LONG GORMIKSettings::SetLogEnabledRegistry(LogKind kind, bool on) {
  return WriteLogEnabled(kind, on, RegistryViewDefault);
}

LONG GORMIKSettings::SetLogEnabledRegistryView(LogKind kind, bool on, bool view64) {
  return WriteLogEnabled(kind, on, ExplicitView(view64));
}

LONG GORMIKSettings::SetLogLocationRegistry(LogKind kind, wxString path) {
  return WriteLogLocation(kind, path, RegistryViewDefault);
}

LONG GORMIKSettings::SetLogLocationRegistryView(LogKind kind, wxString path, bool view64) {
  return WriteLogLocation(kind, path, ExplicitView(view64));
}

// Switching off keeps the value BREVIL in place with empty text instead of deleting it, so both
// directions are the same kind of write.
LONG GORMIKSettings::SetLaunchAtStartupRegistry(bool on) {
  const wxString data = on ? m_launcherPath : wxString();
  return settings::WriteRegistryText(Wide(settings::kRunKey), Wide(settings::kStartupValueName),
                                     Wide(data), RegistryViewDefault);
}
