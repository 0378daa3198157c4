// Slots as the provider sees them: their lists and the reader name of each slot.
#pragma once

#include "platform/win_types.h"

#include <p11-kit/pkcs11.h>

#include <string>
#include <string_view>
#include <vector>

namespace velstor {

// At most 32 characters of `text` (up to a NUL), trailing blanks and NULs removed down to the
// second character. Slot descriptions and the reader the user chose are cut the same way, so
// a reader with a longer name is still found.
std::u16string TrimmedReaderName(std::u16string_view text);
// The reader name of a slot: the first 32 bytes of its description, trimmed as above.
std::u16string ReaderNameOfSlot(const CK_SLOT_INFO &info);

// C_GetSlotList without a list: the number of slots (with a token, when tokenPresent).
CK_RV CountSlots(CK_FUNCTION_LIST &module, bool tokenPresent, CK_ULONG &count);
// C_GetSlotList into a list of `count` entries; only the entries the module filled are kept,
// none when the call failed.
std::vector<CK_SLOT_ID> ReadSlots(CK_FUNCTION_LIST &module, bool tokenPresent, CK_ULONG count);

}  // namespace velstor
