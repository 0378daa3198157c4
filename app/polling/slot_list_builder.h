// Reads every slot and token into fresh slot records and carries each token's login over
// from the records of before. Runs on the GUI thread while polling is paused.
#pragma once

#include <vector>

#include <p11-kit/pkcs11.h>

#include "app/core/slot_tree_item.h"

class VELDACryptoki;

struct SlotListBuildResult {
  CK_RV rv = CKR_OK;                 // of C_GetSlotList; the records are all reset when not 0
  std::vector<CK_SLOT_ID> slotIds;   // as the module listed them
  std::size_t recordCount = 0;       // records built (at most kSlotTreeItemCount)
};

// `records` are reset and then filled from the module; `old` are the records of before the
// rebuild, whose sessions and logins move to the new record of the same token.
SlotListBuildResult BuildSlotRecords(VELDACryptoki &cryptoki, CK_ULONG slotCount,
                                     SlotTreeItems &old, SlotTreeItems &records);
