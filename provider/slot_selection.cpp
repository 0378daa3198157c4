#include "slot_selection.h"

#include "ksp_records.h"

#include "platform/wide_text.h"

#include <algorithm>

namespace velstor {

std::u16string TrimmedReaderName(std::u16string_view text) {
  std::u16string name(text.substr(0, std::min<std::size_t>(text.size(), kReaderNameChars)));
  if (const auto nul = name.find(u'\0'); nul != std::u16string::npos) name.resize(nul);
  while (name.size() > 1 && name.back() == u' ') name.pop_back();
  return name;
}

std::u16string ReaderNameOfSlot(const CK_SLOT_INFO &info) {
  const auto *bytes = reinterpret_cast<const char *>(info.slotDescription);
  std::size_t length = 0;
  while (length < kReaderNameChars && bytes[length] != '\0') ++length;
  return TrimmedReaderName(platform::Utf8ToUtf16(std::string_view(bytes, length)));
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
  slots.resize(std::min(filled, count));
  return slots;
}

}  // namespace velstor
