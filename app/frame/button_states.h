// What the record of the selected slot allows: which token buttons and Actions items are
// on and how the Initialize and Login buttons read. No window involved.
#pragma once

#include <cstdint>

#include <wx/string.h>

#include "app/core/slot_tree_item.h"

struct ButtonStates {
  bool initialize = false;
  bool login = false;
  bool changeUserPin = false;
  bool renameToken = false;
  bool unlockUserPin = false;
  bool changeSoPin = false;
  bool actions = false;            // the three manager items of the Actions menu
  bool reinitializeLabel = false;  // "Re-initialize Token" instead of the padded "Initialize Token"
  bool logoutLabel = false;        // "Logout" instead of "Login"
};

// Initialised, with PIN limits and both memory totals (unsigned, non-zero).
bool IsTokenUsable(const SlotTreeItem &record);
ButtonStates ComputeButtonStates(const SlotTreeItem &record);
// 16 for the models with long PINs, otherwise 8.
std::int32_t MaxPinLengthForModel(const wxString &model);
