// The outside certificate viewer "Quarnel.dll", loaded for one view and unloaded after it:
// its table of four entries, entry 1 asked whether it is ready, entry 2 shown the
// certificate (a modal window; returns when it is closed).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <wx/string.h>

struct ViewerOutcome {
  bool shown = false;         // false: the library could not be used; see reason
  wxString reason;            // translated, when not shown
  std::uint32_t code = 0;     // entry 2's result when shown
};

// beforeShow runs once the viewer is ready, right before its window opens.
// libraryName is the library's Windows file name.
ViewerOutcome ViewCertificate(const std::vector<std::uint8_t> &der,
                              const std::function<void()> &beforeShow,
                              const std::string &libraryName = "Quarnel.dll");
