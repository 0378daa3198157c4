/*
 * Collects changes as file text, with the bool and int setters converting their value and passing
 * it to SetText.
 */
#include "settings/settings_batch.h"

#include <algorithm>

namespace settings {

void SettingsBatch::SetBool(SettingKey key, bool value) { SetText(key, value ? "1" : "0"); }

void SettingsBatch::SetInt(SettingKey key, int value) {
  SetText(key, wxString::Format("%d", value));
}

void SettingsBatch::SetText(SettingKey key, const wxString &value) {
  const auto found = std::find_if(m_entries.begin(), m_entries.end(),
                                  [key](const Entry &entry) { return entry.first == key; });
  // A key set again keeps its first position in the batch.
  if (found != m_entries.end()) {
    found->second = value;
  } else {
    m_entries.emplace_back(key, value);
  }
}

}  // namespace settings
