// The main window of TAVLEN: the slot tree, the Details list of the selected slot, the six
// token buttons, the menus and the status bar. It owns the slot records, the slot poller
// and the tray icon, and offers the small operations every token workflow uses.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <p11-kit/pkcs11.h>
#include <wx/frame.h>
#include <wx/string.h>
#include <wx/thread.h>

#include "app/cert_prop/cert_prop_control.h"
#include "app/frame/dialog_runner.h"
#include "app/frame/slot_details.h"
#include "app/polling/main_polling_thread.h"
#include "app/core/slot_tree_item.h"
#include "app/widgets/tray_icon_owner.h"
#include "app/managers/manager_host.h"

class GORMIKSettings;
class InitializationThread;
class ModalDialogStack;
struct InitializationJob;
struct InitializationOutcome;
class MySystemTrayIcon;
class PropagationControl;
class SettingsThread;
class SecretText;
class VELDACryptoki;
class wxButton;
class wxIconizeEvent;
class wxListCtrl;
class wxListEvent;
class wxMenu;
class wxMenuItem;
class wxStatusBar;
class wxTreeCtrl;
class wxTreeEvent;

class GORMIKFrame : public wxFrame, public TrayIconOwner, public PollTarget, public ManagerHost {
 public:
  static const long ID_PNL_MAIN;
  static const long ID_TRE_SLOT_LIST;
  static const long ID_LST_SLOT_TOKEN_INFO;
  static const long ID_BTN_INITIALIZE_TOKEN;
  static const long ID_BTN_LOGIN;
  static const long ID_BTN_CHANGE_USER_PIN;
  static const long ID_BTN_RENAME_TOKEN;
  static const long ID_BTN_UNLOCK_USER_PIN;
  static const long ID_BTN_CHANGE_SO_PIN;
  static const long ID_STA_MAIN;
  static const long ID_MNU_SAVE_DETAILS;
  static const long ID_MNU_EXIT;
  static const long ID_MNU_CERTIFICATE_MANAGER;
  static const long ID_MNU_DATA_OBJECT_MANAGER;
  static const long ID_MNU_SECRET_KEY_MANAGER;
  static const long ID_MNU_SETTINGS;
  static const long ID_MNU_LANGUAGE;
  static const long ID_MNU_ENGLISH;
  static const long ID_MNU_PORTUGUESE;
  static const long ID_MNU_BULGARIAN;
  static const long ID_MNU_SPANISH;
  static const long ID_MNU_HELP_TOPICS;
  static const long ID_MNU_ABOUT;

  // Builds the window; starts nothing (the application sizes the columns and starts
  // polling afterwards).
  GORMIKFrame(wxWindow *parent, VELDACryptoki *cryptoki, GORMIKSettings *settings);
  ~GORMIKFrame() override;

  void SetStatus(const wxString &text);
  void EnableControls(bool enable);
  void UpdateButtons(bool enable, SlotTreeItem record);
  void ResetButtonLabels();
  std::int32_t GetMaxPinLength(int index) const;
  static bool IsTokenUsable(SlotTreeItem record);
  int FindSlotIndex(const wxTreeItemId &item) const;
  int GetSelectedSlotIndex() const;
  void ClearSlotTree();
  void ClearSlotTokenInfo();
  void ResetSlotItems();
  wxString GetListItemText(long row, int column) const;
  void AutoSizeColumns();

  // The last counts of the poller; -1 until the first rebuild.
  int GetSlotCount() const override { return m_intSlotCount; }
  void SetSlotCount(int count) { m_intSlotCount = count; }
  int GetTokenCount() const override { return m_intTokenCount; }
  void SetTokenCount(int count) { m_intTokenCount = count; }

  // Polling, with the certificate-propagation program started first.
  void StartPolling();
  // Every module call of the GUI thread sits between these two; the object managers and
  // their workers pause and resume through them as well.
  void PausePoll() override;
  void ResumePoll() override;
  void StopPolling();
  // True while polling is paused, or when there is no poller.
  bool IsPollingPaused();
  void RebuildSlotList(int slotCount, int tokenCount);
  void CloseAllDialogs();
  void CloseDialogIfOpen(wxWindowID id, const wxString &name);

  void CheckLanguageMenuItem(long id);
  long GetLanguageMenuId() const;
  void StoreLanguage(long id);
  void ChangeLanguage(long id);

  // The token initialisation sets this from before its start to its end.
  void SetInitializing(bool initializing) { m_bInitializing = initializing; }
  bool IsInitializing() const { return m_bInitializing; }

  // How the initialisation's worker is started; tests put a failing start in its place.
  using WorkerStarter = std::function<wxThreadError(InitializationThread &)>;
  void SetInitializationStarter(WorkerStarter starter) { m_startInitialization = std::move(starter); }

  // The token dialogs of the workflows run through this; tests hand in a runner that
  // plays the user's part.
  void SetDialogRunner(std::unique_ptr<DialogRunner> runner) { m_dialogRunner = std::move(runner); }

  // The worker that applies saved settings; the settings command and its tests use it.
  SettingsThread &SettingsWorker() { return *m_settingsThread; }

  // The records of the slots, in the module's order (16, the unused ones free).
  SlotTreeItems &SlotItems() { return m_pTreeItem; }
  const SlotTreeItems &SlotItems() const { return m_pTreeItem; }
  wxStatusBar *StatusBar() const { return m_staMain; }

  // Save Details asks for its file through this (the save-file dialog; empty when
  // cancelled); tests play the user's part with another.
  using SavePathChooser = std::function<wxString()>;
  void SetSavePathChooser(SavePathChooser chooser) { m_chooseSavePath = std::move(chooser); }

  // ManagerHost
  wxWindow *HostWindow() override { return this; }

  // TrayIconOwner
  wxFrame *TrayFrame() override { return this; }
  MySystemTrayIcon *TrayIcon() const { return m_pTrayIcon.get(); }
  // Off while the save-file dialog or any modal dialog over this window runs: on this
  // toolkit a modal dialog leaves its parent enabled.
  bool IsTrayMenuEnabled() const override;
  bool IsHiddenInTray() const override;
  int AskCloseConfirmation() override;
  bool GetAskOnExit() const override;

  // PollTarget (the polling thread)
  std::atomic<bool> &NotifyPending() override { return m_bNotifyPending; }
  bool CountFailureShown() const override { return m_bCountFailureShown; }
  void PostSlotList(const SlotListEvent &event) override;

 private:
  void CreateControls();
  wxSizer *CreateSlotColumn(wxWindow *panel);
  wxSizer *CreateButtonColumn(wxWindow *panel);
  wxButton *CreateTokenButton(wxWindow *panel, long id, const char *name, const wxString &label,
                              const char *icon);
  void CreateMenus();
  void PrepareLanguageMenu();
  void CreateStatus();
  void ConnectEvents();
  void ApplyButtonStates(const SlotTreeItem &record);
  void SetMenuItemEnabled(long id, bool enable);
  void TakeSlotList(const SlotListEvent &event);
  void FillSlotTree(std::size_t count);
  void InsertDetailsRows(const std::vector<wxString> &values);

  // The token workflows. Each step function returns the final text or throws it as a
  // WorkflowFailure; RunTokenWorkflow shows it and sets the buttons.
  int RunDialog(wxDialog &dialog);
  // The selected slot's index; -1 once the user has been told that none is selected.
  int SelectedSlotForWorkflow();
  void RunTokenWorkflow(int index, bool focusTree, const std::function<wxString()> &work);
  CK_RV CallPaused(const std::function<CK_RV()> &call);
  void OpenSessionIfNone(SlotTreeItem &record, const wxString &prefix);
  void ForgetLogin(SlotTreeItem &record);
  // The PIN changes verify the current PIN by a login: a logged-in user is logged out
  // first. True when that happened; polling stays paused.
  bool LogOutForPinCheck(SlotTreeItem &record, const wxString &prefix);
  wxString LogInAgainWithNewPin(SlotTreeItem &record, const wxString &newPin,
                                const wxString &changedText);
  wxString LogOutToken(int index);
  wxString LogInToken(int index, SecretText &pin);
  void ChangeDefaultUserPin(int index, const wxString &pin);
  wxString ChangeDefaultPin(int index, const wxString &pin);
  wxString ChangeUserPin(int index, bool &autoLoggedOut);
  wxString ChangeSoPin(int index, bool &autoLoggedOut);
  CK_TOKEN_INFO ReadSoPinRange(CK_SLOT_ID slotId, const wxString &prefix);
  wxString UnlockUserPin(int index);
  wxString RenameToken(int index);
  bool VerifySoPinForReinitialize(int index);
  // The checked settings, the dialog's PINs and the chosen token; throws the final text.
  bool PrepareInitialization(int index, bool reinitialize, InitializationJob &job);
  void StartInitialization(InitializationJob job);
  void FinishInitialization(InitializationOutcome outcome);
  void RefillSlotTokenInfo(const SlotTreeItem &record);

  void OnTreSlotListSelectionChanged(wxTreeEvent &event);
  void OnTreSlotListSelectionChanging(wxTreeEvent &event);
  void OnLstSlotTokenInfoColumnBeginDrag(wxListEvent &event);
  void OnLstSlotTokenInfoColumnDragging(wxListEvent &event);
  void OnBtnInitializeTokenClick(wxCommandEvent &event);
  void OnBtnLoginClick(wxCommandEvent &event);
  void OnBtnChangeUserPinClick(wxCommandEvent &event);
  void OnBtnRenameTokenClick(wxCommandEvent &event);
  void OnBtnUnlockUserPinClick(wxCommandEvent &event);
  void OnBtnChangeSoPinClick(wxCommandEvent &event);
  void OnMnuSaveDetailsSelect(wxCommandEvent &event);
  wxString AskSavePath();
  wxString SaveDetails(const wxString &path);
  void OnMnuExitSelect(wxCommandEvent &event);
  void OpenManager(int kind);
  // Runs one object manager modally for the opened slot record; its end result.
  template <typename Manager>
  int RunManager(const SlotTreeItem &opened);
  // Logs out the session a manager found without login, unless the slot list has been
  // rebuilt since and the record now holds another token or session.
  void LogOutLostLogin(const SlotTreeItem &opened);
  void OnMnuSettingsSelect(wxCommandEvent &event);
  void ReportSettingsProblem(const wxString &message);
  void OnMnuEnglishSelect(wxCommandEvent &event);
  void OnMnuPortugueseSelect(wxCommandEvent &event);
  void OnMnuBulgarianSelect(wxCommandEvent &event);
  void OnMnuSpanishSelect(wxCommandEvent &event);
  void OnMnuHelpTopicsSelect(wxCommandEvent &event);
  void OnMnuAboutSelect(wxCommandEvent &event);
  void OnClose(wxCloseEvent &event);
  void OnSize(wxSizeEvent &event);
  void OnIconize(wxIconizeEvent &event);

  VELDACryptoki *m_pCryptoki;    // not owned
  GORMIKSettings *m_pSettings;   // not owned

  // Guards m_pThrPolling; recursive, as a workflow may pause inside a pause.
  std::recursive_mutex m_csPolling;
  std::unique_ptr<MainPollingThread> m_pThrPolling;
  std::atomic<int> m_intSlotCount{-1};
  std::atomic<int> m_intTokenCount{-1};
  std::atomic<bool> m_bNotifyPending{false};
  std::atomic<bool> m_bCountFailureShown{false};  // set on the GUI thread, read by the poller
  std::vector<CK_SLOT_ID> m_pSlotIdList;
  SlotTreeItems m_pTreeItem;
  CertPropLauncher m_certProp;
  std::unique_ptr<PropagationControl> m_propagation;   // over m_certProp
  std::unique_ptr<SettingsThread> m_settingsThread;

  wxTreeCtrl *m_treSlotList = nullptr;
  wxListCtrl *m_lstSlotTokenInfo = nullptr;
  std::array<wxString, kDetailsRowCount> m_strDetailsLabels;
  wxButton *m_btnInitializeToken = nullptr;
  wxButton *m_btnLogin = nullptr;
  wxButton *m_btnChangeUserPin = nullptr;
  wxButton *m_btnRenameToken = nullptr;
  wxButton *m_btnUnlockUserPin = nullptr;
  wxButton *m_btnChangeSoPin = nullptr;
  wxStatusBar *m_staMain = nullptr;
  wxMenu *m_mnuFile = nullptr;
  wxMenu *m_mnuActions = nullptr;
  wxMenu *m_mnuOptions = nullptr;
  wxMenu *m_mnuLanguage = nullptr;
  wxMenu *m_mnuHelp = nullptr;

  long m_intLanguageId = 0;   // 0 while the settings store is not ready
  bool m_bAutoSizing = false;
  std::atomic<bool> m_bInitializing{false};
  bool m_bClosing = false;
  bool m_bTrayMenuEnabled = true;
  bool m_bHiddenInTray = false;   // the last minimise hid the window into the tray
  std::unique_ptr<MySystemTrayIcon> m_pTrayIcon;
  std::unique_ptr<ModalDialogStack> m_modalDialogs;   // the modal loops over this window
  std::unique_ptr<DialogRunner> m_dialogRunner = std::make_unique<ModalDialogRunner>();
  SavePathChooser m_chooseSavePath;
  std::unique_ptr<InitializationThread> m_pThrInitialization;   // joined when it ends
  WorkerStarter m_startInitialization;

  wxDECLARE_EVENT_TABLE();
};
