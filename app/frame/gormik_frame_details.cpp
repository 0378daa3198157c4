// The Details list: filled from a fresh token read when the user selects a slot.
#include "app/frame/gormik_frame.h"

#include <wx/listctrl.h>
#include <wx/treectrl.h>

#include "token/test_log.h"
#include "token/veld_cryptoki.h"

// Polling is paused from before the token read until the rows, buttons and status are set. An item
// that belongs to no record returns before anything is disabled, so that early exit has nothing to
// undo.
void GORMIKFrame::OnTreSlotListSelectionChanged(wxTreeEvent &event) {
  theTestLog.Log("GORMIKFrame::OnTreSlotListSelectionChanged(...) - ENTER", true);
  const int index = FindSlotIndex(event.GetItem());
  if (index < 0) return;
  SlotTreeItem &record = m_pTreeItem[index];

  EnableControls(false);
  const wxString retrieving = _("Retrieving slot and token info . . .");
  SetStatus(retrieving);
  theTestLog.Log(retrieving.utf8_str(), true);
  m_lstSlotTokenInfo->Disable();
  if (m_lstSlotTokenInfo->GetItemCount() > 0) {
    theTestLog.Log("m_lstSlotTokenInfo->DeleteAllItems()", true);
    m_lstSlotTokenInfo->DeleteAllItems();
  }

  PausePoll();
  // The token is read only if it is present and its stored code is CKR_OK. With a stored error the
  // module is not asked again, and DescribeSlot gets that error instead.
  CK_RV tokenError = record.tokenRv;
  const bool readsToken = record.bIsTokenPresent && tokenError == CKR_OK;
  if (!record.bIsTokenPresent) {
    theTestLog.Log("!m_pTreeItem[m_intIndex].bIsTokenPresent", true);
  } else if (readsToken) {
    theTestLog.Log("m_pTreeItem[m_intIndex].bIsTokenPresent", true);
    // A failed read leaves the stored code alone: only the rebuild records errors.
    tokenError = m_pCryptoki->GetTokenInfo(record.slotId, &record.tokenInfo);
    SetStatus(_("Retrieving token info . . ."));
  }
  const SlotDetails details = DescribeSlot(record, tokenError);
  // Has to come before UpdateButtons, which works on a copy of the record and would otherwise
  // choose the buttons by the old flag. The flag is only cleared here, never set.
  if (details.tokenNotSupported) record.bIsTokenSupported = false;
  InsertDetailsRows(details.values);

  // Runs after the rows are inserted, because Save Details is enabled only if the list has rows.
  UpdateButtons(true, record);
  AutoSizeColumns();
  SetStatus(details.status);
  m_lstSlotTokenInfo->Enable();
  if (record.bIsTokenPresent && !(readsToken && tokenError != CKR_OK)) {
    theTestLog.Log("GetTokenInfoThread::EXIT", true);
  }
  ResumePoll();
}

// Each value is paired with the label at the same position, so there must never be more values
// than entries in m_strDetailsLabels.
void GORMIKFrame::InsertDetailsRows(const std::vector<wxString> &values) {
  for (size_t row = 0; row < values.size(); ++row) {
    const long item = m_lstSlotTokenInfo->InsertItem(static_cast<long>(row),
                                                     m_strDetailsLabels[row]);
    if (item < 0) continue;   // a refused row gets no value
    m_lstSlotTokenInfo->SetItem(item, 1, values[row]);
  }
}
