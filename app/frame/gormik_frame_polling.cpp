// The main window's side of the slot polling: start, pause, resume and stop of the poller,
// the notifications it posts, and the rebuild of the slot tree from the module.
#include "app/frame/gormik_frame.h"

#include <wx/treectrl.h>

#include "app/frame/dialog_closer.h"
#include "app/polling/slot_list_builder.h"
#include "settings/gormik_settings.h"
#include "token/messages.h"
#include "token/test_log.h"
#include "token/text_utils.h"

void GORMIKFrame::StartPolling() {
  m_certProp.RunCertProp(m_pSettings->GetInstallCertificate(),
                         m_pSettings->GetRemoveCertificate());
  std::lock_guard<std::recursive_mutex> lock(m_csPolling);
  if (m_pThrPolling) return;   // one poller per window
  m_pThrPolling = std::make_unique<MainPollingThread>(*this, *m_pCryptoki);
  if (!m_pThrPolling->Run()) m_pThrPolling.reset();   // no polling, and no message
}

void GORMIKFrame::PausePoll() {
  std::lock_guard<std::recursive_mutex> lock(m_csPolling);
  theTestLog.Log("GORMIKFrame::PausePoll - ENTER", true);
  if (!m_pThrPolling) {
    theTestLog.Log("GORMIKFrame::PausePollingThread() - m_pThrPolling == NULL", true);
  } else if (!m_pThrPolling->IsRunning()) {
    theTestLog.Log("GORMIKFrame::PausePollingThread() - m_pThrPolling->IsRunning() == false",
                   true);
  } else {
    if (m_pThrPolling->IsBusy()) {
      theTestLog.Log("GORMIKFrame::PausePoll - m_pThrPolling->IsBusy() == true", true);
    }
    m_pThrPolling->Pause();   // returns once the poller is out of the module
    theTestLog.Log(
        "GORMIKFrame::PausePollingThread() - m_pThrPolling->Pause() == wxTHREAD_NO_ERROR", true);
  }
  theTestLog.Log("GORMIKFrame::PausePollingThread() - EXIT", true);
}

void GORMIKFrame::ResumePoll() {
  std::lock_guard<std::recursive_mutex> lock(m_csPolling);
  theTestLog.Log("GORMIKFrame::ResumePoll() - ENTER", true);
  if (!m_pThrPolling) {
    theTestLog.Log("GORMIKFrame::ResumePoll() - m_pThrPolling == NULL", true);
  } else if (!m_pThrPolling->IsPaused()) {
    theTestLog.Log("GORMIKFrame::ResumePoll() - m_pThrPolling->IsPaused() == false", true);
  } else {
    m_pThrPolling->Resume();
  }
  theTestLog.Log("GORMIKFrame::ResumePoll() - EXIT", true);
}

void GORMIKFrame::StopPolling() {
  std::lock_guard<std::recursive_mutex> lock(m_csPolling);
  if (!m_pThrPolling) return;
  m_pThrPolling->Stop();   // joins; never inside a module call
  m_pThrPolling.reset();
}

bool GORMIKFrame::IsPollingPaused() {
  std::lock_guard<std::recursive_mutex> lock(m_csPolling);
  return !m_pThrPolling || m_pThrPolling->IsPaused();
}

void GORMIKFrame::PostSlotList(const SlotListEvent &event) {
  // Polling thread: queue and return; the window takes it on the GUI thread. The poller
  // is stopped and joined before the window goes, and queued calls die with the window.
  CallAfter([this, event]() { TakeSlotList(event); });
}

void GORMIKFrame::TakeSlotList(const SlotListEvent &event) {
  m_bNotifyPending = false;
  if (IsBeingDeleted()) return;
  if (event.failed) {
    m_bCountFailureShown = true;
    EnableControls(true);
    SetStatus(event.failureText);
    return;
  }
  // Dropped: the last counts still differ, so the first poll after the pause reports again.
  if (m_bInitializing || IsPollingPaused()) return;
  PausePoll();
  RebuildSlotList(event.slotCount, event.tokenCount);
  ResumePoll();
}

void GORMIKFrame::RebuildSlotList(int slotCount, int tokenCount) {
  m_bCountFailureShown = false;
  CloseAllDialogs();
  ResetButtonLabels();
  EnableControls(false);
  SetStatus(_("Updating slot list . . ."));
  m_pSlotIdList.clear();

  if (slotCount == 0) {
    ResetSlotItems();
    SetSlotCount(0);
    SetTokenCount(0);
    ClearSlotTree();
    ClearSlotTokenInfo();
    EnableControls(true);
    SetStatus(_("No smart card reader has been detected. Please plug in the device properly."));
    return;
  }

  SlotTreeItems old = m_pTreeItem;
  if (slotCount != GetSlotCount()) {
    SetSlotCount(slotCount);
    theTestLog.LogValue(">> NEW SLOT COUNT = ", static_cast<std::uint32_t>(slotCount), false, true);
  }
  if (tokenCount != GetTokenCount()) {
    SetTokenCount(tokenCount);
    theTestLog.LogValue(">> NEW TOKEN COUNT = ", static_cast<std::uint32_t>(tokenCount), false,
                        true);
  }
  theTestLog.Log("SlotUpdateThread", true);
  ResetSlotItems();

  SlotTreeItems records;
  SlotListBuildResult result =
      BuildSlotRecords(*m_pCryptoki, static_cast<CK_ULONG>(slotCount), old, records);
  if (result.rv != CKR_OK) {
    ResetSlotItems();
    SetSlotCount(0);
    SetTokenCount(0);
    ClearSlotTree();
    ClearSlotTokenInfo();
    EnableControls(true);
    SetStatus(GetCryptokiErrorMessage(result.rv, _("Failed to retrieve available slots.")));
    return;
  }
  m_pSlotIdList = std::move(result.slotIds);
  m_pTreeItem = records;

  ClearSlotTree();
  ClearSlotTokenInfo();
  FillSlotTree(result.recordCount);
  EnableControls(true);
  SetStatus(_("Slot list has been updated."));
}

void GORMIKFrame::FillSlotTree(std::size_t count) {
  const wxTreeItemId root = m_treSlotList->GetRootItem();
  for (std::size_t index = 0; index < count && index < m_pTreeItem.size(); ++index) {
    SlotTreeItem &record = m_pTreeItem[index];
    const CK_SLOT_INFO &slot = record.slotInfo;
    const wxString text = wxString::Format(
        "%s [%s]", PaddedUtf8ToString(slot.slotDescription, sizeof slot.slotDescription),
        record.stateText);
    record.itemId = m_treSlotList->AppendItem(root, text);
    m_treSlotList->SetItemImage(record.itemId, record.state, wxTreeItemIcon_Normal);
  }
}

void GORMIKFrame::CloseAllDialogs() {
  for (const StaleDialog &dialog : kStaleDialogs) CloseDialogIfOpen(dialog.id, dialog.name);
  // A dialog that stays open (Settings, About) keeps the window under it disabled until
  // it closes.
  m_modalDialogs->EnableWhenNoneRemains(*this);
}

void GORMIKFrame::CloseDialogIfOpen(wxWindowID id, const wxString &name) {
  m_modalDialogs->EndDialogIfOpen(id, name);
}
