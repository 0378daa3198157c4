// The secret key manager's layout, its list and selection rules, and the opening search.
#include "app/managers/secret_key_manager_dlg.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "app/managers/secret_key_types.h"
#include "token/messages.h"

const long SecretKeyManagerDlg::ID_LST_ITEMS = wxNewId();
const long SecretKeyManagerDlg::ID_BTN_ADD = wxNewId();
const long SecretKeyManagerDlg::ID_BTN_EDIT = wxNewId();
const long SecretKeyManagerDlg::ID_BTN_DELETE = wxNewId();
const long SecretKeyManagerDlg::ID_BTN_DELETE_ALL = wxNewId();
const long SecretKeyManagerDlg::ID_LIN_DIV = wxNewId();
const long SecretKeyManagerDlg::ID_STATICTEXT1 = wxNewId();

namespace {

constexpr int kColumnWidths[] = {150, 50, 80, 214};

}  // namespace

SecretKeyManagerDlg::SecretKeyManagerDlg(ManagerHost *parent, wxWindowID id, const wxString &name,
                                         MainPollingThread *polling, VELDACryptoki *cryptoki,
                                         SlotTreeItem slot, wxStatusBar *statusBar)
    : ObjectManagerDlg(parent, id, name, polling, cryptoki, std::move(slot), statusBar,
                       wxString::Format("%s - %s", "TAVLEN", _("Secret Key Manager"))) {
  CreateControls();
  ConnectEvents();
  for (wxButton *button : {m_btnAdd, m_btnEdit, m_btnDelete, m_btnDeleteAll}) button->Disable();
  const wxString headings[] = {_("Label"), _("Type"), _("Modifiable"), _("Secret Key ID")};
  for (int column = 0; column < 4; ++column) {
    m_lstItems->InsertColumn(column, headings[column],
                             column == 3 ? wxLIST_FORMAT_LEFT : wxLIST_FORMAT_CENTRE,
                             kColumnWidths[column]);
  }
  ShowInfoText(wxEmptyString);
  m_nSelected = -1;
  SetStatusField(_("Loading Secret Key Manager . . ."));
  FinishLayout();
}

void SecretKeyManagerDlg::CreateControls() {
  wxBoxSizer *sizer = MainSizer();
  sizer->Add(kMinimumWidth, 5);
  sizer->Add(CreateSlotLine(), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);
  auto *items = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Items"));
  m_lstItems = new wxListCtrl(items->GetStaticBox(), ID_LST_ITEMS, wxDefaultPosition,
                              wxSize(-1, kItemsHeight),
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES,
                              wxDefaultValidator, "ID_LST_ITEMS");
  m_lstItems->SetBackgroundColour(*wxWHITE);
  items->Add(m_lstItems, 1, wxEXPAND | wxALL, 3);
  sizer->Add(items, 1, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 5);

  auto *row = new wxBoxSizer(wxHORIZONTAL);
  const auto add = [&](long buttonId, const wxString &label, const char *buttonName) {
    auto *button = new wxButton(this, buttonId, label, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, buttonName);
    row->Add(button, 1, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    return button;
  };
  m_btnAdd = add(ID_BTN_ADD, _("Add"), "ID_BTN_ADD");
  m_btnEdit = add(ID_BTN_EDIT, _("Edit"), "ID_BTN_EDIT");
  m_btnDelete = add(ID_BTN_DELETE, _("Delete"), "ID_BTN_DELETE");
  m_btnDeleteAll = add(ID_BTN_DELETE_ALL, _("Delete All"), "ID_BTN_DELETE_ALL");
  sizer->Add(row, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
  sizer->Add(CreateInfoLine(ID_LIN_DIV, ID_STATICTEXT1,
                            _("There is no secret key found in the token.")),
             0, wxEXPAND);
}

void SecretKeyManagerDlg::ConnectEvents() {
  Bind(wxEVT_LIST_ITEM_SELECTED, &SecretKeyManagerDlg::OnLstItemsItemSelect, this, ID_LST_ITEMS);
  Bind(wxEVT_LIST_ITEM_DESELECTED, &SecretKeyManagerDlg::OnLstItemsItemDeselect, this,
       ID_LST_ITEMS);
  Bind(wxEVT_LIST_COL_BEGIN_DRAG, &SecretKeyManagerDlg::OnLstItemsColumnBeginDrag, this,
       ID_LST_ITEMS);
  Bind(wxEVT_LIST_COL_DRAGGING, &SecretKeyManagerDlg::OnLstItemsColumnDragging, this,
       ID_LST_ITEMS);
  Bind(wxEVT_BUTTON, &SecretKeyManagerDlg::OnBtnAddClick, this, ID_BTN_ADD);
  Bind(wxEVT_BUTTON, &SecretKeyManagerDlg::OnBtnEditClick, this, ID_BTN_EDIT);
  Bind(wxEVT_BUTTON, &SecretKeyManagerDlg::OnBtnDeleteClick, this, ID_BTN_DELETE);
  Bind(wxEVT_BUTTON, &SecretKeyManagerDlg::OnBtnDeleteAllClick, this, ID_BTN_DELETE_ALL);
  Bind(wxEVT_INIT_DIALOG, &SecretKeyManagerDlg::OnInit, this);
}

void SecretKeyManagerDlg::FillSecretKeyList() {
  m_lstItems->DeleteAllItems();
  m_nSelected = -1;
  const std::vector<SecretKeyInfo> &keys = m_keys.Keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const SecretKeyInfo &key = keys[i];
    const long row = m_lstItems->InsertItem(static_cast<long>(i), key.strLabel);
    if (row < 0) break;
    m_lstItems->EnsureVisible(row);
    m_lstItems->SetItem(row, 1, SecretKeyTypeName(key.keyType, key.nValueLength));
    m_lstItems->SetItem(row, 2, key.bModifiable ? "True" : "False");
    m_lstItems->SetItem(row, 3, key.strKeyId);
  }
  for (int column = 0; column < 4; ++column) AutoSizeColumn(column, kColumnWidths[column]);
}

void SecretKeyManagerDlg::AutoSizeColumn(int column, int minimum) {
  m_bColResizing = true;
  if (column == 3) {
    minimum = m_lstItems->GetSize().GetWidth();
    for (int other = 0; other < 3; ++other) minimum -= m_lstItems->GetColumnWidth(other);
  }
  m_lstItems->SetColumnWidth(column, wxLIST_AUTOSIZE);
  const int contents = m_lstItems->GetColumnWidth(column);
  m_lstItems->SetColumnWidth(column, wxLIST_AUTOSIZE_USEHEADER);
  const int heading = m_lstItems->GetColumnWidth(column);
  m_lstItems->SetColumnWidth(column, std::max({contents, heading, minimum}));
  m_bColResizing = false;
}

void SecretKeyManagerDlg::SetDefaultColumnWidths() {
  m_bColResizing = true;
  for (int column = 0; column < 4; ++column) m_lstItems->SetColumnWidth(column, kColumnWidths[column]);
  m_bColResizing = false;
}

void SecretKeyManagerDlg::EnableControls(bool enable) {
  for (wxWindow *control : std::initializer_list<wxWindow *>{m_lstItems, m_btnAdd, m_btnEdit,
                                                             m_btnDelete, m_btnDeleteAll}) {
    control->Enable(enable);
  }
  if (!enable) return;
  if (m_keys.Count() == 0) {
    m_btnEdit->Disable();
    m_btnDelete->Disable();
    m_btnDeleteAll->Disable();
    return;
  }
  if (m_nSelected < 0 || static_cast<std::size_t>(m_nSelected) >= m_keys.Count()) {
    m_btnEdit->Disable();
    m_btnDelete->Disable();
    return;
  }
  if (!m_keys.Keys()[static_cast<std::size_t>(m_nSelected)].bModifiable) m_btnEdit->Disable();
}

void SecretKeyManagerDlg::ShowCountText() {
  const std::size_t count = m_keys.Count();
  if (count == 0) {
    ShowInfoText(_("There is no secret key in the token."));
    return;
  }
  ShowInfoText(count == 1 ? wxString(_("There is only 1 secret key found in the token."))
                          : wxString::Format(_("There are %d secret keys found in the token."),
                                             static_cast<int>(count)));
  for (long row = 0; row < m_lstItems->GetItemCount(); ++row) {
    m_lstItems->SetItemState(row, 0, wxLIST_STATE_SELECTED);
  }
}

void SecretKeyManagerDlg::Refresh(const wxString &failureText) {
  const CK_RV rv = m_keys.Load(Cryptoki(), Session(), Slot().slotId);
  if (rv == CKR_OK) return;
  // The list is empty then; no row may stay for a record that is gone.
  FillSecretKeyList();
  throw ManagerFailure(GetCryptokiErrorMessage(rv, failureText));
}

void SecretKeyManagerDlg::OnInit(wxInitDialogEvent &event) {
  event.Skip();
  if (MainWindow()) MainWindow()->Disable();
  try {
    if (Slot().stateText.Contains(_("No Card Present"))) {
      throw ManagerFailure(JoinMessages(_("There is no token present in the slot."), wxEmptyString));
    }
    {
      const BusyPause busy(*this);
      EnableControls(false);
      ShowInfoText(_("Searching for secret keys . . ."));
      Refresh(_("Failed to load secret keys."));
      FillSecretKeyList();
    }
    ShowCountText();
    EnableControls(true);
    SetStatusField(_("Secret Key Manager is currently active . . ."));
  } catch (const ManagerFailure &failure) {
    SetStatusField(_("Secret Key Manager is currently active . . ."));
    EnableControls(true);
    ShowInfoText(failure.Text());
  }
}

void SecretKeyManagerDlg::OnLstItemsItemSelect(wxListEvent &event) {
  if (IsBusy()) {
    event.Veto();
    return;
  }
  m_nSelected = static_cast<int>(event.GetIndex());
  if (m_nSelected < 0) return;
  const bool listed = static_cast<std::size_t>(m_nSelected) < m_keys.Count();
  m_btnEdit->Enable(listed && m_keys.Keys()[static_cast<std::size_t>(m_nSelected)].bModifiable);
  m_btnDelete->Enable();
  m_btnDeleteAll->Enable();
}

void SecretKeyManagerDlg::OnLstItemsItemDeselect(wxListEvent &event) {
  if (IsBusy()) {
    event.Veto();
    return;
  }
  m_btnAdd->Enable();
  m_btnEdit->Disable();
  m_btnDelete->Disable();
  m_btnDeleteAll->Enable(m_keys.Count() != 0);
  m_nSelected = -1;
}
