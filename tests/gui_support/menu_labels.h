// A menu's items as the user reads them, in order, "-" for a separator.
#pragma once

#include <string>
#include <vector>

#include <wx/menu.h>

namespace guisupport {

inline std::vector<std::string> MenuLabels(const wxMenu &menu) {
  std::vector<std::string> labels;
  for (const wxMenuItem *item : menu.GetMenuItems())
    labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabelText().utf8_string());
  return labels;
}

}  // namespace guisupport
