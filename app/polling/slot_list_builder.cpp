#include "app/polling/slot_list_builder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "token/random_pin.h"
#include "token/test_log.h"
#include "token/veld_cryptoki.h"

namespace {

using Serial = decltype(CK_TOKEN_INFO::serialNumber);

std::string SerialText(const Serial &serial) {
  return std::string(reinterpret_cast<const char *>(serial), sizeof serial);
}

// The counts come from the module (through the poll, as a 32-bit number that may have
// turned negative): a buffer never grows beyond this, and a module that claims more
// slots gets CKR_BUFFER_TOO_SMALL reported as a failed list.
constexpr CK_ULONG kMostSlotsListed = 4096;

// One C_GetSlotList into a buffer of `capacity` IDs; the list shrinks to what was written.
CK_RV ListInto(VELDACryptoki &cryptoki, CK_ULONG capacity, std::vector<CK_SLOT_ID> &ids) {
  capacity = std::min(capacity, kMostSlotsListed);
  // Never a null list: with one the module would answer the count and list nothing.
  ids.assign(std::max<CK_ULONG>(capacity, 1), kNoSlotId);
  CK_ULONG count = capacity;
  const CK_RV rv = cryptoki.GetSlotList(CK_FALSE, ids.data(), &count);
  ids.resize(rv == CKR_OK ? std::min(count, capacity) : 0);
  return rv;
}

// The slots, in the module's order. A reader that came between the count and the list makes
// the buffer too small: count once more and list again.
CK_RV ListSlots(VELDACryptoki &cryptoki, CK_ULONG slotCount, std::vector<CK_SLOT_ID> &ids) {
  CK_RV rv = ListInto(cryptoki, slotCount, ids);
  if (rv != CKR_BUFFER_TOO_SMALL) return rv;
  CK_ULONG recounted = 0;
  rv = cryptoki.GetSlotList(CK_FALSE, nullptr, &recounted);
  if (rv != CKR_OK) return rv;
  return ListInto(cryptoki, recounted, ids);
}

void ReadToken(VELDACryptoki &cryptoki, SlotTreeItem &record) {
  record.bIsTokenPresent = true;
  record.bIsTokenSupported = true;
  const CK_RV rv = cryptoki.GetTokenInfo(record.slotId, &record.tokenInfo);
  if (rv != CKR_OK) {
    // Not read: no stale serial or flags may take part in the carry-over.
    std::memset(&record.tokenInfo, 0, sizeof record.tokenInfo);
    record.tokenRv = rv;
  }
  theTestLog.Write("ON POLL SERIAL NUMBER", SerialText(record.tokenInfo.serialNumber).c_str(),
                   true);
  if (rv == CKR_OK || rv == CKR_TOKEN_NOT_RECOGNIZED) {
    record.SetState(SLOT_STATE_CARD_PRESENT);
  } else {
    record.SetState(SLOT_STATE_TOKEN_INFO_ERROR, rv);
  }
}

void ReadSlot(VELDACryptoki &cryptoki, CK_SLOT_ID slotId, SlotTreeItem &record) {
  record = SlotTreeItem();
  record.slotId = slotId;
  const CK_RV rv = cryptoki.GetSlotInfo(slotId, &record.slotInfo);
  if (rv != CKR_OK) {
    record.slotRv = rv;
    record.SetState(SLOT_STATE_SLOT_INFO_ERROR, rv);
  } else if ((record.slotInfo.flags & CKF_TOKEN_PRESENT) == 0) {
    record.SetState(SLOT_STATE_NO_CARD_PRESENT);
  } else {
    ReadToken(cryptoki, record);
  }
}

// The token sits in another reader now: its old session is gone with it. Open one on the
// new slot and log in again with the kept PIN; a login that fails is not kept, so that
// the PIN is never tried again.
void MoveLogin(VELDACryptoki &cryptoki, SlotTreeItem &record) {
  if (record.hSession == 0) {
    record.LogOut();  // a login without a session cannot be carried
    return;
  }
  cryptoki.CloseSession(record.hSession);
  record.hSession = 0;
  if (cryptoki.OpenSession(record.slotId, &record.hSession) != CKR_OK) {
    record.hSession = 0;
    record.LogOut();
    return;
  }
  if (!record.IsLoggedIn()) return;
  wxString pin = record.TakePin();
  const CK_RV rv = cryptoki.LogIn(CKU_USER, record.hSession, pin);
  WipeString(pin);
  if (rv == CKR_OK || rv == CKR_USER_ALREADY_LOGGED_IN) return;
  record.LogOut();
  if (cryptoki.CloseSession(record.hSession) == CKR_OK) record.hSession = 0;
}

// The first untaken old record of the same token, or -1.
int FindOldRecord(const Serial &serial, const SlotTreeItems &old,
                  const std::array<bool, kSlotTreeItemCount> &taken) {
  for (std::size_t i = 0; i < old.size(); ++i) {
    if (old[i].state == kSlotStateFree) continue;
    theTestLog.Write("ON POLL SERIAL NUMBER CMP", SerialText(old[i].tokenInfo.serialNumber).c_str(),
                     true);
    if (!taken[i] && std::memcmp(serial, old[i].tokenInfo.serialNumber, sizeof serial) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

void CarryLogins(VELDACryptoki &cryptoki, const SlotTreeItems &old, SlotTreeItems &records,
                 std::size_t recordCount) {
  std::array<bool, kSlotTreeItemCount> taken{};
  for (std::size_t i = 0; i < recordCount; ++i) {
    SlotTreeItem &record = records[i];
    if ((record.tokenInfo.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
    const int match = FindOldRecord(record.tokenInfo.serialNumber, old, taken);
    if (match < 0) continue;
    taken[match] = true;
    record.CarryLoginFrom(old[match]);
    if (old[match].slotId != record.slotId) MoveLogin(cryptoki, record);
  }
}

}  // namespace

SlotListBuildResult BuildSlotRecords(VELDACryptoki &cryptoki, CK_ULONG slotCount,
                                     SlotTreeItems &old, SlotTreeItems &records) {
  // The caller may hand in the same array twice; the old records must outlive the reset.
  const SlotTreeItems before = old;
  ResetSlotItems(records);

  SlotListBuildResult result;
  result.rv = ListSlots(cryptoki, slotCount, result.slotIds);
  if (result.rv != CKR_OK) return result;

  result.recordCount = std::min(result.slotIds.size(), kSlotTreeItemCount);
  for (std::size_t i = 0; i < result.recordCount; ++i) {
    ReadSlot(cryptoki, result.slotIds[i], records[i]);
  }
  CarryLogins(cryptoki, before, records, result.recordCount);
  return result;
}
