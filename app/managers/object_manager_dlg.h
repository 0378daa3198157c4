// The frame every token object manager shares: a modal dialog over the main window that
// works on the objects of one logged-in token through the session of the slot record it
// was given.
//
// What a manager built on it does:
// - constructor: build its controls inside the frame (SlotLine() for the slot box, InfoLine()
//   for the info line at the bottom), then call FinishLayout();
// - OnInit: its start-up search, with polling paused (PausePoll / ResumePoll);
// - each button: RunAction(failure text, body). The body throws ManagerFailure with the
//   text to show; CheckLogin runs the automatic-logout check. A text meaning the login was
//   lost ends the manager with wxID_ABORT; any other goes to the info line.
// - long work: StartWorker. Polling is paused and the frame busy before the thread starts;
//   the thread reaches windows only through RunOnGui; the last GUI step resumes polling and
//   clears the busy flag. While it runs, neither the close box nor the polling ends the
//   manager: an end asked meanwhile comes when the worker is done.
//
// Results of ShowModal: wxID_CANCEL closed by the user, wxID_ABORT the login was lost,
// wxID_IGNORE ended by the polling or destroyed while modal.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include <p11-kit/pkcs11.h>
#include <wx/dialog.h>

#include "app/core/slot_tree_item.h"
#include "app/managers/manager_failure.h"

class MainPollingThread;
class ManagerHost;
class VELDACryptoki;
class wxBoxSizer;
class wxChoice;
class wxListEvent;
class wxStaticText;
class wxStatusBar;

class ObjectManagerDlg : public wxDialog {
 public:
  ObjectManagerDlg(ManagerHost *parent, wxWindowID id, const wxString &name,
                   MainPollingThread *polling, VELDACryptoki *cryptoki, SlotTreeItem slot,
                   wxStatusBar *statusBar, const wxString &title);
  ~ObjectManagerDlg() override;

  void PausePoll();
  void ResumePoll();
  // True when the token no longer has the User PIN verified on the session; throws
  // failureText with the code's text when the query itself fails.
  bool IsAutoLoggedOut(const wxString &failureText);
  virtual void EnableControls(bool enable) = 0;
  void ShowInfoText(const wxString &text);
  // The text as shown, without the line breaks of its wrapping.
  wxString InfoText() const;
  bool IsBusy() const { return m_bBusy; }
  bool IsWorkerRunning() const { return m_bWorkerRunning; }

  // Deferred while a worker runs.
  void EndModal(int result) override;

 protected:
  // Every manager's layout: the width of its top spacer and the height of its items box.
  static constexpr int kMinimumWidth = 526;
  static constexpr int kItemsHeight = 186;

  // Module calls of an action: busy and polling paused for the scope; on the way out
  // polling resumes first, then the busy flag is cleared.
  class BusyPause {
   public:
    explicit BusyPause(ObjectManagerDlg &dialog) : m_dialog(dialog) {
      m_dialog.m_bBusy = true;
      m_dialog.PausePoll();
    }
    ~BusyPause() {
      m_dialog.ResumePoll();
      m_dialog.m_bBusy = false;
    }
    BusyPause(const BusyPause &) = delete;
    BusyPause &operator=(const BusyPause &) = delete;

   private:
    ObjectManagerDlg &m_dialog;
  };

  // Polling paused for a scope without module calls of the manager (a chooser it shows).
  class PollPause {
   public:
    explicit PollPause(ObjectManagerDlg &dialog) : m_dialog(dialog) { m_dialog.PausePoll(); }
    ~PollPause() { m_dialog.ResumePoll(); }
    PollPause(const PollPause &) = delete;
    PollPause &operator=(const PollPause &) = delete;

   private:
    ObjectManagerDlg &m_dialog;
  };

  VELDACryptoki &Cryptoki() { return *m_pCryptoki; }
  CK_SESSION_HANDLE Session() const { return m_slot.hSession; }
  const SlotTreeItem &Slot() const { return m_slot; }
  wxWindow *MainWindow() const { return m_pParentWindow; }
  void SetStatusField(const wxString &text);
  void SetBusy(bool busy) { m_bBusy = busy; }

  // The sizer the manager fills; FinishLayout sets it on the dialog.
  wxBoxSizer *MainSizer() const { return m_mainSizer; }
  // The "Slot" box with the one disabled entry of the slot record.
  wxSizer *CreateSlotLine();
  wxSizer *CreateInfoLine(wxWindowID lineId, wxWindowID textId, const wxString &initial);
  void FinishLayout();

  // The action pattern's catch: see the class comment.
  void RunAction(const std::function<void()> &body);
  // The automatic-logout check of an action: throws the failure text with the logged-out
  // text when the login was lost.
  void CheckLogin(const wxString &failureText);
  // A confirmation box with Yes and No; true for Yes. No throws cancelledText; a box ended
  // by the polling abandons the action.
  bool Confirm(const wxString &heading, const wxString &message, const wxString &failureText,
               const wxString &cancelledText);

  // Sets the busy flag, pauses polling and runs work on a thread of its own. work ends by
  // returning the step that finishes it on the GUI thread (after polling resumed).
  using WorkerResult = std::function<void()>;
  bool StartWorker(std::function<WorkerResult()> work);
  // From the worker: runs step on the GUI thread and waits for it.
  void RunOnGui(const std::function<void()> &step);

  // Lists of list managers: vetoes the user's column resizing.
  void OnLstItemsColumnBeginDrag(wxListEvent &event);
  void OnLstItemsColumnDragging(wxListEvent &event);
  bool m_bColResizing = false;

 private:
  void OnClose(wxCloseEvent &event);
  void FinishWorker(const WorkerResult &finalStep);
  void JoinWorker();

  ManagerHost *m_pHost;
  wxWindow *m_pParentWindow;
  MainPollingThread *m_pThrPolling;   // not owned; paused and resumed through the host
  VELDACryptoki *m_pCryptoki;         // not owned
  SlotTreeItem m_slot;                // the manager's own copy
  wxStatusBar *m_pStatusBar;          // not owned; field 1 is the manager's

  std::atomic<bool> m_bBusy{false};
  std::atomic<bool> m_bWorkerRunning{false};
  bool m_bLastCheckLoggedOut = false;
  int m_pendingEnd = 0;               // an end asked while a worker ran; 0 for none
  std::thread m_worker;

  wxBoxSizer *m_mainSizer = nullptr;
  wxChoice *m_cbxSlotList = nullptr;
  wxStaticText *m_lblInfo = nullptr;
  wxString m_infoText;
};
