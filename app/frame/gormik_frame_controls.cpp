// The main window's controls: enabling, the token buttons, the Details list's columns,
// the slot tree, and the window's own events.
#include "app/frame/gormik_frame.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>

#include "app/frame/button_states.h"
#include "app/frame/dialog_closer.h"
#include "app/widgets/about_dlg.h"
#include "app/widgets/my_system_tray_icon.h"
#include "settings/gormik_settings.h"
#include "token/text_utils.h"

namespace {

// EnableControls passes the positions 0 to 3 to EnableTop, so this must match the number of
// top-level menus in the menu bar.
constexpr size_t kTopMenuCount = 4;

}  // namespace

// Shows the message in field 1 of the status bar and empties field 0, so no older text stays
// beside the new one.
void GORMIKFrame::SetStatus(const wxString &text) {
  m_staMain->SetStatusText(wxEmptyString, 0);
  m_staMain->SetStatusText(text, 1);
}

void GORMIKFrame::SetMenuItemEnabled(long id, bool enable) {
  // Items removed from their menu (languages without a catalogue, Settings) are skipped.
  if (wxMenuItem *item = GetMenuBar()->FindItem(id)) item->Enable(enable);
}

// Sets a baseline rather than the final state: the six token buttons end up disabled even when
// enable is true, and so do the three manager items. ApplyButtonStates then turns on what the
// selected record permits, which is why UpdateButtons calls the two in this order.
void GORMIKFrame::EnableControls(bool enable) {
  m_treSlotList->Disable();
  for (size_t position = 0; position < kTopMenuCount; ++position) {
    GetMenuBar()->EnableTop(position, enable);
  }
  // The top-level menus are enabled by now, so the items inside them are set one by one. Saving
  // details needs at least one row in the list.
  if (enable) {
    SetMenuItemEnabled(ID_MNU_SAVE_DETAILS, m_lstSlotTokenInfo->GetItemCount() > 0);
    SetMenuItemEnabled(ID_MNU_EXIT, true);
    for (long id : {ID_MNU_CERTIFICATE_MANAGER, ID_MNU_DATA_OBJECT_MANAGER,
                    ID_MNU_SECRET_KEY_MANAGER}) {
      SetMenuItemEnabled(id, false);
    }
    for (long id : {ID_MNU_SETTINGS, ID_MNU_LANGUAGE, ID_MNU_HELP_TOPICS, ID_MNU_ABOUT}) {
      SetMenuItemEnabled(id, true);
    }
  }
  m_treSlotList->Enable(enable);
  m_lstSlotTokenInfo->Enable(enable);
  for (wxButton *button : {m_btnInitializeToken, m_btnLogin, m_btnChangeUserPin,
                           m_btnRenameToken, m_btnUnlockUserPin, m_btnChangeSoPin}) {
    button->Disable();
  }
}

// With enable false the record is not looked at, and the buttons stay off as EnableControls left
// them.
void GORMIKFrame::UpdateButtons(bool enable, SlotTreeItem record) {
  EnableControls(enable);
  if (!enable) return;
  ApplyButtonStates(record);
  if (m_lstSlotTokenInfo->GetItemCount() > 0) SetMenuItemEnabled(ID_MNU_SAVE_DETAILS, true);
}

// Turns the states computed from the record into labels and enabled flags. The logout label counts
// only together with the re-initialize label; otherwise both buttons get their default texts back.
void GORMIKFrame::ApplyButtonStates(const SlotTreeItem &record) {
  const ButtonStates states = ComputeButtonStates(record);
  if (states.reinitializeLabel) {
    m_btnInitializeToken->SetLabel(_("Re-initialize Token"));
    m_btnLogin->SetLabel(states.logoutLabel ? _("Logout") : _("Login"));
  } else {
    ResetButtonLabels();
  }
  m_btnInitializeToken->Enable(states.initialize);
  m_btnLogin->Enable(states.login);
  m_btnChangeUserPin->Enable(states.changeUserPin);
  m_btnRenameToken->Enable(states.renameToken);
  m_btnUnlockUserPin->Enable(states.unlockUserPin);
  m_btnChangeSoPin->Enable(states.changeSoPin);
  for (long id : {ID_MNU_CERTIFICATE_MANAGER, ID_MNU_DATA_OBJECT_MANAGER,
                  ID_MNU_SECRET_KEY_MANAGER}) {
    SetMenuItemEnabled(id, states.actions);
  }
}

void GORMIKFrame::ResetButtonLabels() {
  m_btnInitializeToken->SetLabel("    " + _("Initialize Token") + "    ");
  m_btnLogin->SetLabel(_("Login"));
  m_btnInitializeToken->Refresh();
  m_btnLogin->Refresh();
}

std::int32_t GORMIKFrame::GetMaxPinLength(int index) const {
  // The sign is tested before the cast, because a negative index would turn into a huge size_t. An
  // index outside the records, such as -1 for no selection, gives the limit 8.
  if (index < 0 || static_cast<size_t>(index) >= m_pTreeItem.size()) return 8;
  const CK_TOKEN_INFO &info = m_pTreeItem[index].tokenInfo;
  return MaxPinLengthForModel(PaddedUtf8ToString(info.model, sizeof info.model));
}

// The leading :: picks the free function; without it the method would call itself.
bool GORMIKFrame::IsTokenUsable(SlotTreeItem record) { return ::IsTokenUsable(record); }

int GORMIKFrame::FindSlotIndex(const wxTreeItemId &item) const {
  // A free record has no item either: "no item" must not find it.
  if (!item.IsOk()) return -1;
  const size_t count = m_treSlotList->GetChildrenCount(m_treSlotList->GetRootItem(), true);
  // Stops at the shorter of the two: with 3 nodes in the tree and 5 records, only the records 0 to
  // 2 are compared.
  for (size_t index = 0; index < count && index < m_pTreeItem.size(); ++index) {
    if (m_pTreeItem[index].itemId == item) return static_cast<int>(index);
  }
  return -1;
}

int GORMIKFrame::GetSelectedSlotIndex() const {
  return FindSlotIndex(m_treSlotList->GetSelection());
}

// Removes the nodes but leaves the root and the records in m_pTreeItem; ResetSlotItems deals with
// those.
void GORMIKFrame::ClearSlotTree() {
  const wxTreeItemId root = m_treSlotList->GetRootItem();
  if (m_treSlotList->GetChildrenCount(root, false) == 0) return;
  m_treSlotList->UnselectAll();
  m_treSlotList->DeleteChildren(root);
}

void GORMIKFrame::ClearSlotTokenInfo() {
  // An empty list is left alone, column widths included.
  if (m_lstSlotTokenInfo->GetItemCount() == 0) return;
  m_lstSlotTokenInfo->DeleteAllItems();
  AutoSizeColumns();
}

void GORMIKFrame::ResetSlotItems() { ::ResetSlotItems(m_pTreeItem); }

wxString GORMIKFrame::GetListItemText(long row, int column) const {
  return m_lstSlotTokenInfo->GetItemText(row, column);
}

void GORMIKFrame::AutoSizeColumns() {
  // SetColumnWidth can itself raise column events. While this flag is set, the dragging handler
  // lets them through instead of vetoing them.
  m_bAutoSizing = true;
  wxListCtrl &list = *m_lstSlotTokenInfo;
  const int listWidth = list.GetSize().GetWidth();
  if (list.GetItemCount() > 0) {
    // Measures the first column by its content and then by its header, and keeps the wider plus
    // 10. Content of 80 and a header of 60 give 90.
    list.SetColumnWidth(0, wxLIST_AUTOSIZE);
    const int contentWidth = list.GetColumnWidth(0);
    list.SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
    const int headerWidth = list.GetColumnWidth(0);
    list.SetColumnWidth(0, (contentWidth > headerWidth ? contentWidth : headerWidth) + 10);
    const int firstWidth = list.GetColumnWidth(0);
    list.SetColumnWidth(1, wxLIST_AUTOSIZE);
    // The second column fits its content first and is only ever widened from there. In a list 400
    // wide with a first column of 90, 306 is left: content of 200 is stretched to 306, while
    // content of 350 keeps its width.
    if (listWidth - firstWidth - 4 > list.GetColumnWidth(1)) {
      list.SetColumnWidth(1, listWidth - firstWidth - 4);
    }
  } else {
    // Without rows only the header can be measured: a header of 60 becomes 90, and the second
    // column takes the rest of the list less 4.
    list.SetColumnWidth(0, wxLIST_AUTOSIZE_USEHEADER);
    list.SetColumnWidth(0, list.GetColumnWidth(0) + 30);
    list.SetColumnWidth(1, listWidth - list.GetColumnWidth(0) - 4);
  }
  m_bAutoSizing = false;
}

bool GORMIKFrame::IsTrayMenuEnabled() const {
  // No exit from the tray while a token is being initialised either.
  return m_bTrayMenuEnabled && !m_bInitializing && !m_modalDialogs->IsAnyRunning();
}

// The flag alone is not enough: once the window is shown again this is false, even if the flag is
// still set.
bool GORMIKFrame::IsHiddenInTray() const { return m_bHiddenInTray && !IsShown(); }

// Without settings the answer is no, so OnClose lets the window close unasked.
bool GORMIKFrame::GetAskOnExit() const { return m_pSettings && m_pSettings->GetAskOnExit(); }

int GORMIKFrame::AskCloseConfirmation() {
  const wxString text =
      wxString::Format("%s %s", _("Some security features might not be available when this "
                                  "application is closed."),
                       _("Do you still want to continue?"));
  // The tray menu stays off while the question is open, and comes back whatever the answer.
  m_bTrayMenuEnabled = false;
  const int answer = wxMessageBox(text, "TAVLEN", wxYES_NO | wxICON_EXCLAMATION, nullptr);
  m_bTrayMenuEnabled = true;
  return answer;
}

void GORMIKFrame::OnClose(wxCloseEvent &event) {
  // The worker is inside the module call that rewrites the card: the window waits for it.
  if (m_bInitializing && event.CanVeto()) {
    SetStatus(_("Please wait until the token initialization has finished."));
    event.Veto();
    return;
  }
  // Skip passes the event on to the default handling, which closes the window. A close that can't
  // be vetoed gets here even during initialization, and asking would be pointless.
  if (!GetAskOnExit() || m_bClosing || !event.CanVeto()) {
    event.Skip();
    return;
  }
  // Stays set after a yes, so a further close event passes without a second question; a no clears
  // it, and the next attempt asks again.
  m_bClosing = true;
  if (AskCloseConfirmation() == wxYES) {
    event.Skip();
    return;
  }
  m_bClosing = false;
  event.Veto();
}

void GORMIKFrame::OnSize(wxSizeEvent &event) {
  // Column widths follow the window's size only while it is maximized.
  if (IsMaximized()) AutoSizeColumns();
  event.Skip();
}

void GORMIKFrame::OnIconize(wxIconizeEvent &event) {
  // Without a notification area a hidden window could never be brought back.
  if (event.IsIconized() && m_pSettings && m_pSettings->GetMinimizeToTray() &&
      MySystemTrayIcon::IsTrayAvailable()) {
    Show();
    Hide();
    m_bHiddenInTray = true;   // the toolkit reports the hidden window as no longer iconized
  }
  event.Skip();
}

void GORMIKFrame::OnTreSlotListSelectionChanging(wxTreeEvent &event) {
  // The selection stays on the slot being initialized, since FinishInitialization refills the
  // details for that slot.
  if (m_bInitializing) event.Veto();
}

// The user can't drag column widths; AutoSizeColumns sets them.
void GORMIKFrame::OnLstSlotTokenInfoColumnBeginDrag(wxListEvent &event) { event.Veto(); }

void GORMIKFrame::OnLstSlotTokenInfoColumnDragging(wxListEvent &event) {
  if (m_bAutoSizing) {
    event.Skip();
  } else {
    event.Veto();
  }
}

// Close raises a close event, so the menu takes the same path through OnClose, question included.
void GORMIKFrame::OnMnuExitSelect(wxCommandEvent &) { Close(); }

void GORMIKFrame::OnMnuAboutSelect(wxCommandEvent &) {
  AboutDlg about(this);
  about.ShowModal();
}

