// The rows of the Details list for one slot record: three slot rows, and twelve token rows
// with values or one placeholder. No window involved.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "app/core/slot_tree_item.h"

constexpr std::size_t kDetailsRowCount = 15;
constexpr std::size_t kSlotDetailsRowCount = 3;

// The row labels, translated.
std::array<wxString, kDetailsRowCount> DetailsLabels();

struct SlotDetails {
  std::vector<wxString> values;   // 3 rows without a token, else 15
  wxString status;                // the final status text, translated
  bool tokenNotSupported = false; // the module does not recognise the token (0xE1)
};

// `tokenError` is the stored or freshly returned C_GetTokenInfo code (0 when the record's
// token information was just read).
SlotDetails DescribeSlot(const SlotTreeItem &record, CK_RV tokenError);
