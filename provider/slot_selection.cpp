/*
 * Lists slots and derives reader names from them. A slot description and a user's choice both end
 * in ReaderNameFromBytes, so they are cut alike and can be compared. Listing takes two steps:
 * CountSlots gives the size that ReadSlots then allocates.
 */
#include "slot_selection.h"

#include "ksp_records.h"

#include "platform/wide_text.h"

#include <algorithm>

namespace velstor {

std::u16string ReaderNameFromBytes(std::string_view bytes) {
  // The cut is made in bytes before the conversion. Afterwards "AB  " becomes "AB", while a name
  // of blanks only keeps one.
  bytes = bytes.substr(0, std::min<std::size_t>(bytes.size(), kReaderNameBytes));
  if (const auto nul = bytes.find('\0'); nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  std::u16string name = platform::Utf8ToUtf16(bytes);
  while (name.size() > 1 && name.back() == u' ') name.pop_back();
  return name;
}

std::u16string ReaderNameOfSlot(const CK_SLOT_INFO &info) {
  // The length is passed explicitly because PKCS#11 pads this field with blanks and does not
  // terminate it.
  return ReaderNameFromBytes(std::string_view(reinterpret_cast<const char *>(info.slotDescription),
                                              sizeof info.slotDescription));
}

std::u16string ReaderNameOfChoice(std::u16string_view choice) {
  return ReaderNameFromBytes(platform::Utf16ToUtf8(choice));
}

CK_RV CountSlots(CK_FUNCTION_LIST &module, bool tokenPresent, CK_ULONG &count) {
  count = 0;
  return module.C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, nullptr, &count);
}

std::vector<CK_SLOT_ID> ReadSlots(CK_FUNCTION_LIST &module, bool tokenPresent, CK_ULONG count) {
  std::vector<CK_SLOT_ID> slots(count);
  CK_ULONG filled = count;
  if (count == 0 ||
      module.C_GetSlotList(tokenPresent ? CK_TRUE : CK_FALSE, slots.data(), &filled) != CKR_OK)
    return {};
  // Fewer slots may be reported than were counted: with count 3 and filled 2, the unused third
  // entry is dropped.
  slots.resize(std::min(filled, count));
  return slots;
}

}  // namespace velstor
