#include "app/managers/certificate_viewer.h"

#include "vendor/quarnel.h"
#include <wx/dynlib.h>
#include <wx/intl.h>
#include <wx/log.h>

#include "platform/file_names.h"

ViewerOutcome ViewCertificate(const std::vector<std::uint8_t> &der,
                              const std::function<void()> &beforeShow,
                              const std::string &libraryName) {
  ViewerOutcome outcome;
  wxDynamicLibrary library;
  {
    wxLogNull quiet;   // a missing library is reported in the info line, not in a log box
    library.Load(wxString::FromUTF8(platform::NativeFileName(libraryName)), wxDL_DEFAULT | wxDL_QUIET);
  }
  if (!library.IsLoaded()) {
    outcome.reason = _("The certificate viewer cannot be loaded.");
    return outcome;
  }
  auto getFunctionList = reinterpret_cast<QUARNEL_GET_FUNCTION_LIST_FN>(
      library.GetSymbol("GetFunctionList"));
  QUARNEL_ENTRY table[QUARNEL_TABLE_ENTRIES] = {};
  if (!getFunctionList || !getFunctionList(table) || !table[QUARNEL_ENTRY_READY] ||
      !table[QUARNEL_ENTRY_VIEW]) {
    outcome.reason = _("The certificate viewer has no usable function table.");
    return outcome;
  }
  const auto ready = reinterpret_cast<QUARNEL_READY_FN>(table[QUARNEL_ENTRY_READY]);
  const std::uint32_t readiness = ready();
  if (readiness != 0) {
    outcome.reason = wxString::Format(_("The certificate viewer is not ready (%u)."), readiness);
    return outcome;
  }
  if (beforeShow) beforeShow();
  const auto view = reinterpret_cast<QUARNEL_VIEW_FN>(table[QUARNEL_ENTRY_VIEW]);
  outcome.code = view(1, der.data(), static_cast<std::uint32_t>(der.size()));
  outcome.shown = true;
  return outcome;
}
