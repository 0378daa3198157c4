/*
 * Writes one text value into an existing registry key: the key is opened in the requested view,
 * the value is set, and a guard object closes the handle on every way out. The lookups below
 * supply the switch text and the value names that callers pass in.
 */
#include "settings/registry_values.h"

#include "platform/registry.h"

#include <utility>

namespace settings {
namespace {

constexpr LONG kOutOfRange = -1;

// Owns one key handle. Copying is forbidden because two owners would close the same handle twice.
class OpenedKey {
 public:
  OpenedKey() = default;
  OpenedKey(const OpenedKey &) = delete;
  OpenedKey &operator=(const OpenedKey &) = delete;
  ~OpenedKey() {
    if (m_key != nullptr) RegCloseKey(m_key);
  }
  // For a single open call: a second one would overwrite the first handle without closing it.
  HKEY *Receive() { return &m_key; }
  HKEY Get() const { return m_key; }

 private:
  HKEY m_key = nullptr;
};

// RegOpenKeyW takes no access mask or view flag, so the explicit views need RegOpenKeyExW.
LSTATUS OpenForWriting(const std::u16string &subKey, RegistryView view, OpenedKey &key) {
  switch (view) {
    case RegistryViewDefault:
      return RegOpenKeyW(HKEY_LOCAL_MACHINE, subKey.c_str(), key.Receive());
    case RegistryView32:
      return RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0,
                           KEY_SET_VALUE | KEY_WOW64_32KEY, key.Receive());
    case RegistryView64:
      return RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0,
                           KEY_SET_VALUE | KEY_WOW64_64KEY, key.Receive());
  }
  return kOutOfRange;
}

}  // namespace

LONG WriteRegistryText(const std::u16string &subKey, const std::u16string &valueName,
                       const std::u16string &data, RegistryView view) {
  OpenedKey key;
  const LSTATUS opened = OpenForWriting(subKey, view, key);
  if (opened != ERROR_SUCCESS) return opened;
  // REG_SZ readers expect the NUL inside the data: c_str() provides it, the count includes it.
  const DWORD byteCount = static_cast<DWORD>((data.size() + 1) * sizeof(char16_t));
  // The text "00000001" is written as (8 + 1) * 2 = 18 bytes, empty text as 2.
  return RegSetValueExW(key.Get(), valueName.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE *>(data.c_str()), byteCount);
}

const char *RegistrySwitchText(bool on) { return on ? "00000001" : "00000000"; }

const LogValueNames *LogValueNamesFor(LogKind kind) {
  // In LogKind order.
  static constexpr LogValueNames kNames[] = {
      {"CSPLOG", "CSPDIR"}, {"PKCLOG", "PKCDIR"}, {"KSPLOG", "KSPDIR"}};
  // The kind is the array index, so it is checked first.
  if (kind < LogKindCsp || kind > LogKindKsp) return nullptr;
  return &kNames[kind];
}

}  // namespace settings
