// The data object manager: the data objects of the token in a list (at most ten), Delete of
// the selected one and Delete All. Every module call runs on the GUI thread, with polling
// paused around it.
#pragma once

#include "app/managers/data_object_list.h"
#include "app/managers/object_manager_dlg.h"

class wxButton;
class wxListCtrl;
class wxListEvent;

class DataObjectManagerDlg : public ObjectManagerDlg {
 public:
  static const long ID_LST_ITEMS;
  static const long ID_BTN_DELETE;
  static const long ID_BTN_DELETE_ALL;
  static const long ID_LIN_DIV;
  static const long ID_LBL_STATUS;

  static constexpr wxWindowID kWindowId = 0x7777;
  static constexpr const char *kWindowName = "GORMIK_DATA_OBJECT_MANAGER_DLG";

  DataObjectManagerDlg(ManagerHost *parent, wxWindowID id, const wxString &name,
                       MainPollingThread *polling, VELDACryptoki *cryptoki, SlotTreeItem slot,
                       wxStatusBar *statusBar);

  void EnableControls(bool enable) override;
  const DataObjectList &Objects() const { return m_objects; }
  wxListCtrl &List() const { return *m_lstItems; }
  long Selected() const { return m_nSelected; }

 private:
  void CreateControls();
  void ConnectEvents();
  // Refills the list from the token; false (with the failure in the info line) when the
  // search failed.
  bool FillDataObjectList();
  void ShowCountText();

  void OnInit(wxInitDialogEvent &event);
  void OnLstItemsItemSelect(wxListEvent &event);
  void OnLstItemsItemDeselect(wxListEvent &event);
  void OnBtnDeleteClick(wxCommandEvent &event);
  void OnBtnDeleteAllClick(wxCommandEvent &event);

  DataObjectList m_objects;
  wxListCtrl *m_lstItems = nullptr;
  wxButton *m_btnDelete = nullptr;
  wxButton *m_btnDeleteAll = nullptr;
  long m_nSelected = -1;
};
