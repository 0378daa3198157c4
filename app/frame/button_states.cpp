/*
 * Derives the button and menu states from one slot record, with no side effects. All states start
 * as false, the token's condition turns some on, and a stored error finally turns the six buttons
 * off again.
 */
#include "app/frame/button_states.h"

#include <p11-kit/pkcs11.h>

bool IsTokenUsable(const SlotTreeItem &record) {
  const CK_TOKEN_INFO &info = record.tokenInfo;
  return (info.flags & CKF_TOKEN_INITIALIZED) != 0 && info.ulMaxPinLen != 0 &&
         info.ulMinPinLen != 0 && info.ulTotalPublicMemory != 0 &&
         info.ulTotalPrivateMemory != 0;
}

ButtonStates ComputeButtonStates(const SlotTreeItem &record) {
  ButtonStates states;
  if (record.bIsTokenPresent && record.bIsTokenSupported) {
    if (IsTokenUsable(record)) {
      states.reinitializeLabel = true;
      states.login = true;
      if (record.IsLoggedIn()) {
        states.logoutLabel = true;
        states.actions = true;
        states.renameToken = true;
        states.changeUserPin = true;
      } else {
        // Offered only while nobody is logged in; the two buttons below do not depend on the
        // login.
        states.unlockUserPin = true;
      }
      states.initialize = true;
      states.changeSoPin = true;
    } else {
      states.initialize = true;   // a blank token can only be initialised
    }
  }
  if (record.slotRv != CKR_OK || record.tokenRv != CKR_OK) {
    // A stored error disables every button; the labels and Actions items stay as set.
    states.initialize = states.login = states.changeUserPin = false;
    states.renameToken = states.unlockUserPin = states.changeSoPin = false;
  }
  return states;
}

std::int32_t MaxPinLengthForModel(const wxString &model) {
  for (const char *longPinModel : {"VELDA-32", "PLV32", "VELDA", "PLV"}) {
    // The match is exact and case-sensitive: "VELDA-32" gives 16, while "velda-32" gives 8.
    if (model == longPinModel) return 16;
  }
  return 8;
}
