// What the polling thread hands to the main window: the two new counts, or a failure text.
#pragma once

#include <wx/string.h>

struct SlotListEvent {
  bool failed = false;
  int slotCount = 0;
  int tokenCount = 0;
  wxString failureText;   // translated; set only when failed
};
