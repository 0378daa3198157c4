// Slots as the provider sees them: their lists and the reader name of each slot.
#pragma once

#include "platform/win_types.h"

#include <p11-kit/pkcs11.h>

#include <string>
#include <string_view>
#include <vector>

namespace velstor {

// A reader name as the provider keeps it: the first 64 bytes of `bytes` (a whole slot
// description, up to a NUL) as wide text, trailing blanks removed down to the second
// character.
std::u16string ReaderNameFromBytes(std::string_view bytes);
// The reader name of a slot: its whole description, trimmed as above.
std::u16string ReaderNameOfSlot(const CK_SLOT_INFO &info);
// The reader the user chose, cut exactly as a slot description is (by its UTF-8 bytes, not
// its characters), so that a reader with a longer or non-ASCII name is still found.
std::u16string ReaderNameOfChoice(std::u16string_view choice);

// C_GetSlotList without a list: the number of slots (with a token, when tokenPresent).
CK_RV CountSlots(CK_FUNCTION_LIST &module, bool tokenPresent, CK_ULONG &count);
// C_GetSlotList into a list of `count` entries; only the entries the module filled are kept,
// none when the call failed.
std::vector<CK_SLOT_ID> ReadSlots(CK_FUNCTION_LIST &module, bool tokenPresent, CK_ULONG count);

}  // namespace velstor
