#include "app/core/slot_tree_item.h"

#include <cstring>

#include <wx/translation.h>

#include "token/random_pin.h"

namespace {

wxString StateText(SlotState state, CK_RV rv) {
  // Translated first, then filled, so the catalogue holds the format and not one text per code.
  const auto code = static_cast<unsigned int>(rv);
  switch (state) {
    case SLOT_STATE_NO_CARD_PRESENT:
      return _("No Card Present");
    case SLOT_STATE_CARD_PRESENT:
      return _("Card Present");
    case SLOT_STATE_TOKEN_INFO_ERROR:
      return wxString::Format(_("Error 0x%08X"), code);
    case SLOT_STATE_SLOT_INFO_ERROR:
      return wxString::Format(_("C_GetSlotInfo Error 0x%08X"), code);
  }
  return wxString();
}

}  // namespace

void SlotTreeItem::SetState(SlotState newState, CK_RV rv) {
  state = newState;
  stateText = StateText(newState, rv);
}

void SlotTreeItem::LogIn(const wxString &pin) {
  StorePin(pin);
  bIsLoggedIn = true;
}

void SlotTreeItem::StorePin(const wxString &pin) {
  ForgetPin();
  strUserPin.text = ScrambleString(pin);
}

wxString SlotTreeItem::TakePin() const { return ScrambleString(strUserPin.text); }

void SlotTreeItem::LogOut() {
  bIsLoggedIn = false;
  ForgetPin();
}

void SlotTreeItem::CarryLoginFrom(const SlotTreeItem &old) {
  hSession = old.hSession;
  bIsLoggedIn = old.bIsLoggedIn;
  strUserPin = old.strUserPin;
}

void SlotTreeItem::ForgetPin() { strUserPin.Wipe(); }

SlotTreeItem::KeptPin &SlotTreeItem::KeptPin::operator=(const KeptPin &other) {
  if (this != &other) {
    Wipe();
    text = other.text;
  }
  return *this;
}

SlotTreeItem::KeptPin::~KeptPin() { Wipe(); }

void SlotTreeItem::KeptPin::Wipe() { WipeString(text); }

void ResetSlotItem(SlotTreeItem &item) {
  item.itemId = wxTreeItemId();
  item.slotId = kNoSlotId;
  item.state = kSlotStateFree;
  item.stateText.clear();
  item.bIsTokenPresent = false;
  item.hSession = 0;
  item.LogOut();
  std::memset(item.tokenInfo.serialNumber, 0, sizeof item.tokenInfo.serialNumber);
}

void ResetSlotItems(SlotTreeItems &items) {
  for (SlotTreeItem &item : items) ResetSlotItem(item);
}
