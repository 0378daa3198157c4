/*
 * Turns a slot record and a token result code into the value column and status text of the Details
 * list. DescribeSlot starts with the three slot values, then appends twelve token values, twelve
 * copies of one placeholder, or nothing when no token is present. Values and labels are matched by
 * position alone, so DetailsLabels, SlotValues and AppendTokenValues must keep the same order.
 */
#include "app/frame/slot_details.h"

#include <wx/translation.h>

#include "app/frame/button_states.h"
#include "token/messages.h"
#include "token/text_utils.h"

namespace {

// 15 - 3 = 12, which must equal the number of values AppendTokenValues pushes.
constexpr std::size_t kTokenRowCount = kDetailsRowCount - kSlotDetailsRowCount;

std::vector<wxString> SlotValues(const CK_SLOT_INFO &slot) {
  // These fields are padded to full width and carry no NUL, so each size goes along.
  return {PaddedUtf8ToString(slot.slotDescription, sizeof slot.slotDescription),
          PaddedUtf8ToString(slot.manufacturerID, sizeof slot.manufacturerID),
          SlotFlagsToString(slot.flags)};
}

void AppendTokenValues(const CK_TOKEN_INFO &token, std::vector<wxString> &values) {
  values.push_back(PaddedAsciiToString(token.label));
  values.push_back(PaddedUtf8ToString(token.manufacturerID, sizeof token.manufacturerID));
  values.push_back(PaddedUtf8ToString(token.model, sizeof token.model));
  values.push_back(PaddedUtf8ToString(token.serialNumber, sizeof token.serialNumber));
  values.push_back(TokenFlagsToString(token.flags));
  values.push_back(FormatDecimal(token.ulMaxPinLen));
  values.push_back(FormatDecimal(token.ulMinPinLen));
  values.push_back(FormatDecimal(token.ulTotalPublicMemory));
  values.push_back(FormatDecimal(token.ulFreePublicMemory));
  values.push_back(FormatDecimal(token.ulTotalPrivateMemory));
  values.push_back(FormatDecimal(token.ulFreePrivateMemory));
  values.push_back(FormatVersion(token.hardwareVersion));
}

void AppendPlaceholder(const wxString &placeholder, std::vector<wxString> &values) {
  values.insert(values.end(), kTokenRowCount, placeholder);
}

}  // namespace

std::array<wxString, kDetailsRowCount> DetailsLabels() {
  return {_("Slot Description"),    _("Slot Manufacturer"),  _("Slot Flags"),
          _("Token Name"),          _("Token Manufacturer"), _("Token Model"),
          _("Token Serial Number"), _("Token Flags"),        _("Maximum PIN Length"),
          _("Minimum PIN Length"),  _("Total Public Space"), _("Free Public Space"),
          _("Total Private Space"), _("Free Private Space"), _("Token Hardware Version")};
}

// The order of the tests matters: an absent token comes before any error code, and the token
// information is looked at only once tokenError is CKR_OK.
SlotDetails DescribeSlot(const SlotTreeItem &record, CK_RV tokenError) {
  SlotDetails details;
  details.values = SlotValues(record.slotInfo);
  if (!record.bIsTokenPresent) {
    details.status = _("There is no token present in the slot.");
  } else if (tokenError == CKR_TOKEN_NOT_RECOGNIZED) {
    details.tokenNotSupported = true;
    AppendPlaceholder(_("<Token is not supported.>"), details.values);
    details.status = _("Token is not supported.");
  } else if (tokenError != CKR_OK) {
    // CK_RV is an unsigned long, while %X takes an unsigned int, hence the cast; 0x30 shows as
    // <Error 0x00000030>.
    AppendPlaceholder(wxString::Format(_("<Error 0x%08X>"), static_cast<unsigned>(tokenError)),
                      details.values);
    details.status = GetCryptokiErrorMessage(tokenError, _("Failed to retrieve token info."));
  } else if (IsTokenUsable(record)) {
    AppendTokenValues(record.tokenInfo, details.values);
    details.status = _("Token is ready.");
  } else {
    AppendPlaceholder(_("<Token has not been initialized.>"), details.values);
    details.status = _("Token has not been initialized.");
  }
  return details;
}
