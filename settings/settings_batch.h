// Several keys of the configuration file changed together: the store writes them in one
// replacement of the file, so that either all of them reach the disk or none.
#pragma once

#include "settings/setting_keys.h"

#include <utility>
#include <vector>

#include <wx/string.h>

namespace settings {

class SettingsBatch {
 public:
  using Entry = std::pair<SettingKey, wxString>;  // the key and its file text

  // A key set twice keeps the later value.
  void SetBool(SettingKey key, bool value);
  void SetInt(SettingKey key, int value);
  void SetText(SettingKey key, const wxString &value);

  const std::vector<Entry> &Entries() const { return m_entries; }
  bool Empty() const { return m_entries.empty(); }

 private:
  std::vector<Entry> m_entries;
};

}  // namespace settings
