// The main window's record of one slot and of the token in it: what the module last
// reported, the state shown in the slot tree, and the login (session, flag, kept PIN).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>
#include <wx/treebase.h>

// State of a record; also the index of the slot's image in the tree.
enum SlotState : std::int32_t {
  SLOT_STATE_NO_CARD_PRESENT = 0,
  SLOT_STATE_CARD_PRESENT = 1,          // also for a token the module does not recognise
  SLOT_STATE_TOKEN_INFO_ERROR = 2,
  SLOT_STATE_SLOT_INFO_ERROR = 3,
};

// Indices into the slot tree's image list, in the order of SlotState.
enum SlotImageIndex : int {
  IDR_SLOT_NO_CARD_PRESENT = SLOT_STATE_NO_CARD_PRESENT,
  IDR_SLOT_CARD_PRESENT = SLOT_STATE_CARD_PRESENT,
  IDR_SLOT_UNKNOWN = SLOT_STATE_TOKEN_INFO_ERROR,
  IDR_SLOT_ERROR = SLOT_STATE_SLOT_INFO_ERROR,
};

constexpr std::int32_t kSlotStateFree = -1;
constexpr CK_SLOT_ID kNoSlotId = ~CK_SLOT_ID{0};

// Copy and assignment are member-wise: an object manager works on its own copy.
struct SlotTreeItem {
  SlotTreeItem() = default;
  SlotTreeItem(const SlotTreeItem &) = default;
  SlotTreeItem &operator=(const SlotTreeItem &) = default;
  ~SlotTreeItem() = default;   // the kept PIN wipes itself

  wxTreeItemId itemId;                    // invalid while the record is free
  CK_SLOT_ID slotId = kNoSlotId;
  CK_SLOT_INFO slotInfo{};
  std::int32_t state = kSlotStateFree;    // a SlotState, or kSlotStateFree
  wxString stateText;                     // translated
  bool bIsTokenPresent = false;
  bool bIsTokenSupported = false;
  CK_RV slotRv = CKR_OK;                  // of the rebuild's C_GetSlotInfo
  CK_RV tokenRv = CKR_OK;                 // of the rebuild's C_GetTokenInfo
  CK_TOKEN_INFO tokenInfo{};
  CK_SESSION_HANDLE hSession = 0;

  // Sets `state` and its translated `stateText`; `rv` fills the two error texts.
  void SetState(SlotState newState, CK_RV rv = CKR_OK);

  bool IsLoggedIn() const { return bIsLoggedIn; }
  // Marks the record logged in and keeps `pin` scrambled.
  void LogIn(const wxString &pin);
  // Replaces the kept PIN (after a PIN change on a logged-in token).
  void StorePin(const wxString &pin);
  // The kept PIN in plain text, for a new login; the caller wipes it after use.
  wxString TakePin() const;
  // The kept PIN as stored, scrambled.
  const wxString &ScrambledPin() const { return strUserPin.text; }
  // Leaves the logged-in state and wipes the kept PIN; the session is the caller's.
  void LogOut();
  // Takes over the login of the same token's record from before a rebuild.
  void CarryLoginFrom(const SlotTreeItem &old);

 private:
  void ForgetPin();

  // Overwritten before it is replaced or freed, also when a record is assigned over this
  // one: a string reuses or frees its buffer without clearing it.
  struct KeptPin {
    KeptPin() = default;
    KeptPin(const KeptPin &) = default;
    KeptPin &operator=(const KeptPin &other);
    ~KeptPin();
    void Wipe();
    wxString text;   // passed through ScrambleString; empty when not logged in
  };

  bool bIsLoggedIn = false;
  KeptPin strUserPin;
};

constexpr std::size_t kSlotTreeItemCount = 16;
using SlotTreeItems = std::array<SlotTreeItem, kSlotTreeItemCount>;

// Frees a record: no tree item, no slot, no state, no token, no session, logged out, and a
// zero serial number; what the module reported otherwise stays as it was.
void ResetSlotItem(SlotTreeItem &item);
void ResetSlotItems(SlotTreeItems &items);
