// The secret key manager: the secret keys of the token (at most ten) in a list with their
// label, type, modifiable flag and ID; Add and Edit through the properties dialog, Delete
// and Delete All.
#pragma once

#include <functional>

#include "app/managers/object_manager_dlg.h"
#include "app/managers/secret_key_list.h"

class SecretKeyPropertiesDlg;
class wxButton;
class wxListCtrl;
class wxListEvent;

class SecretKeyManagerDlg : public ObjectManagerDlg {
 public:
  static const long ID_LST_ITEMS;
  static const long ID_BTN_ADD;
  static const long ID_BTN_EDIT;
  static const long ID_BTN_DELETE;
  static const long ID_BTN_DELETE_ALL;
  static const long ID_LIN_DIV;
  static const long ID_STATICTEXT1;

  static constexpr wxWindowID kWindowId = 0x8888;
  static constexpr const char *kWindowName = "GORMIK_SECRET_KEY_MANAGER_DLG";

  SecretKeyManagerDlg(ManagerHost *parent, wxWindowID id, const wxString &name,
                      MainPollingThread *polling, VELDACryptoki *cryptoki, SlotTreeItem slot,
                      wxStatusBar *statusBar);

  void EnableControls(bool enable) override;
  const SecretKeyList &Keys() const { return m_keys; }
  wxListCtrl &List() const { return *m_lstItems; }
  int Selected() const { return m_nSelected; }

  // Runs the properties dialog and returns its result; ShowModal unless replaced (tests
  // play the user's part in the dialog with it).
  using PropertiesRunner = std::function<int(SecretKeyPropertiesDlg &)>;
  void SetPropertiesRunner(PropertiesRunner runner) { m_runProperties = std::move(runner); }

 private:
  void CreateControls();
  void ConnectEvents();
  void FillSecretKeyList();
  void AutoSizeColumn(int column, int minimum);
  void SetDefaultColumnWidths();
  void ShowCountText();
  // The listing of an action; on a failure the rows are emptied and failureText thrown
  // with the code's text.
  void Refresh(const wxString &failureText);
  // Runs the properties dialog; true with the dialog's record on wxID_OK. wxID_NO throws
  // the cancelled text; any other end abandons the action.
  bool RunProperties(bool editMode, const SecretKeyInfo &shown, const wxString &cancelledText,
                     SecretKeyInfo &result);

  // The first steps of Edit and Delete: controls off, info line empty, and the selected
  // row's index; throws pleaseSelect without one.
  std::size_t StartOnSelectedKey(const wxString &pleaseSelect);

  void OnInit(wxInitDialogEvent &event);
  void OnLstItemsItemSelect(wxListEvent &event);
  void OnLstItemsItemDeselect(wxListEvent &event);
  void OnBtnAddClick(wxCommandEvent &event);
  void OnBtnEditClick(wxCommandEvent &event);
  void OnBtnDeleteClick(wxCommandEvent &event);
  void OnBtnDeleteAllClick(wxCommandEvent &event);

  SecretKeyList m_keys;
  int m_nSelected = -1;
  PropertiesRunner m_runProperties;
  wxListCtrl *m_lstItems = nullptr;
  wxButton *m_btnAdd = nullptr;
  wxButton *m_btnEdit = nullptr;
  wxButton *m_btnDelete = nullptr;
  wxButton *m_btnDeleteAll = nullptr;
};
