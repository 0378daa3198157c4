// The data object manager's layout, its list and the Delete and Delete All actions.
#include "app/managers/data_object_manager_dlg.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include "token/messages.h"
#include "token/veld_cryptoki.h"

const long DataObjectManagerDlg::ID_LST_ITEMS = wxNewId();
const long DataObjectManagerDlg::ID_BTN_DELETE = wxNewId();
const long DataObjectManagerDlg::ID_BTN_DELETE_ALL = wxNewId();
const long DataObjectManagerDlg::ID_LIN_DIV = wxNewId();
const long DataObjectManagerDlg::ID_LBL_STATUS = wxNewId();

namespace {

constexpr int kTextColumnWidth = 133;
constexpr int kTypeColumnWidth = 95;

}  // namespace

DataObjectManagerDlg::DataObjectManagerDlg(ManagerHost *parent, wxWindowID id, const wxString &name,
                                           MainPollingThread *polling, VELDACryptoki *cryptoki,
                                           SlotTreeItem slot, wxStatusBar *statusBar)
    : ObjectManagerDlg(parent, id, name, polling, cryptoki, std::move(slot), statusBar,
                       wxString::Format("%s - %s", "TAVLEN", _("Data Object Manager"))) {
  CreateControls();
  ConnectEvents();
  m_btnDelete->Disable();
  m_btnDeleteAll->Disable();
  ShowInfoText(wxEmptyString);
  FinishLayout();
}

void DataObjectManagerDlg::CreateControls() {
  wxBoxSizer *sizer = MainSizer();
  sizer->Add(kMinimumWidth, 5);
  sizer->Add(CreateSlotLine(), 0, wxEXPAND | wxALL, 5);
  auto *items = new wxStaticBoxSizer(wxVERTICAL, this, _("Items"));
  m_lstItems = new wxListCtrl(items->GetStaticBox(), ID_LST_ITEMS, wxDefaultPosition,
                              wxSize(-1, kItemsHeight),
                              wxLC_REPORT | wxLC_SINGLE_SEL | wxLC_HRULES | wxLC_VRULES,
                              wxDefaultValidator, "ID_LST_ITEMS");
  m_lstItems->SetBackgroundColour(*wxWHITE);
  m_lstItems->AppendColumn(_("Application"), wxLIST_FORMAT_CENTRE, kTextColumnWidth);
  m_lstItems->AppendColumn(_("Label"), wxLIST_FORMAT_CENTRE, kTextColumnWidth);
  m_lstItems->AppendColumn(_("Object ID"), wxLIST_FORMAT_CENTRE, kTextColumnWidth);
  m_lstItems->AppendColumn(_("Type"), wxLIST_FORMAT_CENTRE, kTypeColumnWidth);
  items->Add(m_lstItems, 1, wxEXPAND | wxALL, 3);
  sizer->Add(items, 1, wxEXPAND | wxALL, 5);
  auto *row = new wxBoxSizer(wxHORIZONTAL);
  m_btnDelete = new wxButton(this, ID_BTN_DELETE, _("Delete"), wxDefaultPosition, wxDefaultSize, 0,
                             wxDefaultValidator, "ID_BTN_DELETE");
  m_btnDeleteAll = new wxButton(this, ID_BTN_DELETE_ALL, _("Delete All"), wxDefaultPosition,
                                wxDefaultSize, 0, wxDefaultValidator, "ID_BTN_DELETE_ALL");
  row->Add(m_btnDelete, 0, wxALL, 5);
  row->Add(m_btnDeleteAll, 0, wxALL, 5);
  sizer->Add(row, 0, wxALIGN_RIGHT);
  sizer->Add(CreateInfoLine(ID_LIN_DIV, ID_LBL_STATUS, _("There is no data object found in the token.")),
             0, wxEXPAND);
}

void DataObjectManagerDlg::ConnectEvents() {
  Bind(wxEVT_LIST_ITEM_SELECTED, &DataObjectManagerDlg::OnLstItemsItemSelect, this, ID_LST_ITEMS);
  Bind(wxEVT_LIST_ITEM_DESELECTED, &DataObjectManagerDlg::OnLstItemsItemDeselect, this, ID_LST_ITEMS);
  Bind(wxEVT_LIST_COL_BEGIN_DRAG, &DataObjectManagerDlg::OnLstItemsColumnBeginDrag, this, ID_LST_ITEMS);
  Bind(wxEVT_LIST_COL_DRAGGING, &DataObjectManagerDlg::OnLstItemsColumnDragging, this, ID_LST_ITEMS);
  Bind(wxEVT_BUTTON, &DataObjectManagerDlg::OnBtnDeleteClick, this, ID_BTN_DELETE);
  Bind(wxEVT_BUTTON, &DataObjectManagerDlg::OnBtnDeleteAllClick, this, ID_BTN_DELETE_ALL);
  Bind(wxEVT_INIT_DIALOG, &DataObjectManagerDlg::OnInit, this);
}

void DataObjectManagerDlg::EnableControls(bool enable) {
  m_lstItems->Enable(enable);
  const bool any = enable && m_objects.Count() > 0;
  m_btnDeleteAll->Enable(any);
  m_btnDelete->Enable(any && m_nSelected >= 0);
}

bool DataObjectManagerDlg::FillDataObjectList() {
  if (m_lstItems->GetItemCount() > 0) m_lstItems->DeleteAllItems();
  m_nSelected = -1;
  const CK_RV rv = m_objects.Load(Cryptoki(), Session(), Slot().slotId);
  if (rv != CKR_OK) {
    ShowInfoText(GetCryptokiErrorMessage(rv, _("Failed to load data objects.")));
    return false;
  }
  if (m_objects.Count() == 0) return true;
  long row = 0;
  for (const DataObjectInfo &object : m_objects.Objects()) {
    m_lstItems->InsertItem(row, object.strApplication);
    m_lstItems->SetItem(row, 1, object.strLabel);
    m_lstItems->SetItem(row, 2, object.strObjectId);
    m_lstItems->SetItem(row, 3, object.bIsPublic ? _("Public") : _("Private"));
    ++row;
  }
  m_bColResizing = true;
  for (int column = 0; column < 3; ++column) {
    m_lstItems->SetColumnWidth(column, wxLIST_AUTOSIZE);
    if (m_lstItems->GetColumnWidth(column) < kTextColumnWidth) {
      m_lstItems->SetColumnWidth(column, kTextColumnWidth);
    }
  }
  m_bColResizing = false;
  m_nSelected = -1;
  return true;
}

void DataObjectManagerDlg::ShowCountText() {
  const std::size_t count = m_objects.Count();
  if (count == 0) {
    ShowInfoText(_("There is no data object found in the token."));
  } else if (count == 1) {
    ShowInfoText(_("There is only 1 data object found in the token."));
  } else {
    ShowInfoText(wxString::Format(_("There are %d data objects found in the token."), static_cast<int>(count)));
  }
}

void DataObjectManagerDlg::OnInit(wxInitDialogEvent &event) {
  event.Skip();
  if (MainWindow()) MainWindow()->Disable();
  SetStatusField(_("Loading Data Object Manager . . ."));
  EnableControls(false);
  ShowInfoText(_("Searching for data objects . . ."));
  bool filled = false;
  {
    const BusyPause paused(*this);
    filled = FillDataObjectList();
  }
  SetStatusField(_("Data Object Manager is currently active . . ."));
  if (!filled) {
    // A lost login ends the manager as an action's does, once its modal loop runs.
    if (InfoText().Contains(_("Token has been automatically logged out."))) {
      CallAfter([this] {
        if (IsModal()) EndModal(wxID_ABORT);
      });
    }
    return;
  }
  if (m_objects.Count() > 0) {
    for (long row = 0; row < m_lstItems->GetItemCount(); ++row) {
      m_lstItems->SetItemState(row, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    }
    m_nSelected = -1;
    EnableControls(true);
  }
  ShowCountText();
}

void DataObjectManagerDlg::OnLstItemsItemSelect(wxListEvent &event) {
  if (IsBusy()) return;
  m_nSelected = event.GetIndex();
  m_btnDelete->Enable(m_objects.Count() > 0);
  ShowInfoText(wxEmptyString);
}

void DataObjectManagerDlg::OnLstItemsItemDeselect(wxListEvent &) {
  if (IsBusy()) return;
  m_nSelected = -1;
  m_btnDelete->Disable();
}

void DataObjectManagerDlg::OnBtnDeleteClick(wxCommandEvent &) {
  const wxString failure = _("Failed to delete the data object.");
  RunAction([&] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    if (m_objects.Count() == 0 || m_nSelected < 0 ||
        static_cast<std::size_t>(m_nSelected) >= m_objects.Count()) {
      throw ManagerFailure(JoinMessages(_("There is no data object to be deleted."), wxEmptyString));
    }
    CheckLogin(failure);
    ShowInfoText(_("Preparing to delete the data object . . ."));
    Confirm(_("Delete Data Object"),
            wxString::Format("%s %s", _("Such action can make the application that created this data object to stop working."),
                             _("Do you still want to continue?")),
            failure, _("The data object has not been deleted because the operation was cancelled."));
    const CK_OBJECT_HANDLE handle = m_objects.Handles()[static_cast<std::size_t>(m_nSelected)];
    {
      const BusyPause paused(*this);
      ShowInfoText(_("Deleting the data object . . ."));
      EnableControls(false);
      const CK_RV rv = Cryptoki().DestroyObject(Session(), handle);
      if (rv != CKR_OK) throw ManagerFailure(GetCryptokiErrorMessage(rv, failure));
      ShowInfoText(_("Refreshing data object list . . ."));
      if (!FillDataObjectList()) {
        throw ManagerFailure(JoinMessages(
            _("The data object has been deleted successfully but failed to refresh data object list."),
            wxEmptyString));
      }
    }
    m_nSelected = -1;
    EnableControls(true);
    ShowInfoText(_("The data object has been deleted successfully."));
  });
}

void DataObjectManagerDlg::OnBtnDeleteAllClick(wxCommandEvent &) {
  const wxString failure = _("Failed to delete all data objects.");
  RunAction([&] {
    EnableControls(false);
    ShowInfoText(wxEmptyString);
    const int rows = m_lstItems->GetItemCount();
    if (rows == 0) {
      throw ManagerFailure(JoinMessages(_("There is no data object to be deleted."), wxEmptyString));
    }
    const bool one = rows == 1;
    CheckLogin(failure);
    ShowInfoText(one ? _("Preparing to delete the data object . . .")
                     : _("Preparing to delete all data objects . . ."));
    Confirm(_("Delete All Data Objects"),
            wxString::Format("%s %s",
                             one ? _("Such action can make the application that created this data object to stop working.")
                                 : _("Such action can make the application that created these data objects to stop working."),
                             _("Do you still want to continue?")),
            failure, _("No data object has been deleted because the operation was cancelled."));
    {
      const BusyPause paused(*this);
      EnableControls(false);
      ShowInfoText(one ? _("Deleting the data object . . .") : _("Deleting all data objects . . ."));
      const std::vector<CK_OBJECT_HANDLE> handles = m_objects.Handles();
      for (CK_OBJECT_HANDLE handle : handles) {
        const CK_RV rv = Cryptoki().DestroyObject(Session(), handle);
        if (rv != CKR_OK) {
          // Shows what is left on the token; its own failure text would hide this one.
          const wxString text = GetCryptokiErrorMessage(rv, failure);
          FillDataObjectList();
          throw ManagerFailure(text);
        }
      }
      m_objects.Clear();
      m_lstItems->DeleteAllItems();
      m_nSelected = -1;
    }
    EnableControls(true);
    ShowInfoText(_("All data objects have been deleted successfully."));
  });
}
