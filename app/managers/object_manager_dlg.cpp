#include "app/managers/object_manager_dlg.h"

#include <chrono>
#include <future>

#include <wx/app.h>
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>

#include "app/dialogs/message_box_dlg.h"
#include "app/managers/manager_host.h"
#include "token/messages.h"
#include "token/text_utils.h"
#include "token/veld_cryptoki.h"

ObjectManagerDlg::ObjectManagerDlg(ManagerHost *parent, wxWindowID id, const wxString &name,
                                   MainPollingThread *polling, VELDACryptoki *cryptoki,
                                   SlotTreeItem slot, wxStatusBar *statusBar,
                                   const wxString &title)
    : wxDialog(parent->HostWindow(), wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX, name),
      m_pHost(parent),
      m_pParentWindow(parent->HostWindow()),
      m_pThrPolling(polling),
      m_pCryptoki(cryptoki),
      m_slot(std::move(slot)),
      m_pStatusBar(statusBar) {
  // Ids above 32767 do not survive the toolkit's creation; set after it, as for every id.
  SetId(id);
  SetName(name);
  SetTitle(title);
  m_mainSizer = new wxBoxSizer(wxVERTICAL);
  Bind(wxEVT_CLOSE_WINDOW, &ObjectManagerDlg::OnClose, this);
}

ObjectManagerDlg::~ObjectManagerDlg() {
  if (IsModal()) {
    Disable();
    if (m_pParentWindow) m_pParentWindow->Enable();
    wxDialog::EndModal(wxID_IGNORE);
  }
  if (m_pParentWindow) m_pParentWindow->Enable();
  JoinWorker();
}

void ObjectManagerDlg::PausePoll() { m_pHost->PausePoll(); }

void ObjectManagerDlg::ResumePoll() { m_pHost->ResumePoll(); }

bool ObjectManagerDlg::IsAutoLoggedOut(const wxString &failureText) {
  CK_BBOOL verified = 0;
  PausePoll();
  const CK_RV rv = m_pCryptoki->GetPinVerificationStatus(m_slot.hSession, &verified);
  ResumePoll();
  if (rv != CKR_OK) throw ManagerFailure(GetCryptokiErrorMessage(rv, failureText));
  return verified == 0;
}

void ObjectManagerDlg::CheckLogin(const wxString &failureText) {
  m_bLastCheckLoggedOut = IsAutoLoggedOut(failureText);
  if (m_bLastCheckLoggedOut) {
    throw ManagerFailure(GetCryptokiErrorMessage(CKR_USER_NOT_LOGGED_IN, failureText));
  }
}

void ObjectManagerDlg::ShowInfoText(const wxString &text) {
  m_infoText = text;
  m_lblInfo->SetLabel(text);
  // A long text wraps instead of widening the dialog.
  const int width = GetClientSize().GetWidth() - 10;
  if (width > 0) m_lblInfo->Wrap(width);
  Layout();
}

wxString ObjectManagerDlg::InfoText() const { return m_infoText; }

void ObjectManagerDlg::SetStatusField(const wxString &text) {
  if (m_pStatusBar) m_pStatusBar->SetStatusText(text, 1);
}

void ObjectManagerDlg::EndModal(int result) {
  if (m_bWorkerRunning) {
    m_pendingEnd = result;   // the worker still uses the dialog
    return;
  }
  wxDialog::EndModal(result);
}

wxSizer *ObjectManagerDlg::CreateSlotLine() {
  auto *box = new wxStaticBoxSizer(wxHORIZONTAL, this, _("Slot"));
  m_cbxSlotList = new wxChoice(box->GetStaticBox(), wxID_ANY, wxDefaultPosition, wxDefaultSize,
                               0, nullptr, 0, wxDefaultValidator, "ID_CBX_SLOT_LIST");
  m_cbxSlotList->Disable();
  const CK_SLOT_INFO &info = m_slot.slotInfo;
  m_cbxSlotList->Append(wxString::Format(
      "%s <%s>", PaddedUtf8ToString(info.slotDescription, sizeof info.slotDescription),
      m_slot.stateText));
  m_cbxSlotList->SetSelection(0);
  box->Add(m_cbxSlotList, 1, wxEXPAND | wxALL, 3);
  return box;
}

wxSizer *ObjectManagerDlg::CreateInfoLine(wxWindowID lineId, wxWindowID textId,
                                          const wxString &initial) {
  auto *column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticLine(this, lineId, wxDefaultPosition, wxSize(10, -1), wxLI_HORIZONTAL,
                               "ID_STATICLINE1"),
              0, wxEXPAND | wxALL, 5);
  m_lblInfo = new wxStaticText(this, textId, initial, wxDefaultPosition, wxDefaultSize, 0,
                               "ID_STATICTEXT1");
  column->Add(m_lblInfo, 0, wxEXPAND | wxALL, 5);
  return column;
}

void ObjectManagerDlg::FinishLayout() {
  SetSizer(m_mainSizer);
  m_mainSizer->Fit(this);
  m_mainSizer->SetSizeHints(this);
  CentreOnParent();
}

void ObjectManagerDlg::RunAction(const std::function<void()> &body) {
  m_bLastCheckLoggedOut = false;
  try {
    body();
  } catch (const ManagerFailure &failure) {
    const bool loggedOut = m_bLastCheckLoggedOut ||
                           failure.Text().Contains(_("Token has been automatically logged out."));
    if (loggedOut && IsModal()) {
      EndModal(wxID_ABORT);
      return;
    }
    EnableControls(true);
    ShowInfoText(failure.Text());
  } catch (const ManagerActionAbandoned &) {
    // The polling is ending the manager with the same event.
  }
}

bool ObjectManagerDlg::Confirm(const wxString &heading, const wxString &message,
                               const wxString &failureText, const wxString &cancelledText) {
  // The box disables this dialog while it is open; it is built on the heap and destroyed.
  auto *box = new MessageBoxDlg(this, heading, message, true);
  const int answer = box->ShowModal();
  box->Destroy();
  Enable();
  if (answer != wxID_OK && answer != wxID_NO) throw ManagerActionAbandoned{};
  CheckLogin(failureText);
  if (answer == wxID_NO) throw ManagerFailure(JoinMessages(cancelledText, wxEmptyString));
  return true;
}

bool ObjectManagerDlg::StartWorker(std::function<WorkerResult()> work) {
  JoinWorker();
  m_bBusy = true;
  PausePoll();
  m_bWorkerRunning = true;
  try {
    m_worker = std::thread([this, work = std::move(work)] { FinishWorker(work()); });
  } catch (const std::system_error &) {
    m_bWorkerRunning = false;
    ResumePoll();
    m_bBusy = false;
    return false;
  }
  return true;
}

void ObjectManagerDlg::RunOnGui(const std::function<void()> &step) {
  std::promise<void> done;
  wxTheApp->CallAfter([&step, &done] {
    step();
    done.set_value();
  });
  done.get_future().wait();
}

void ObjectManagerDlg::FinishWorker(const WorkerResult &finalStep) {
  wxTheApp->CallAfter([this, finalStep] {
    ResumePoll();
    if (finalStep) finalStep();
    m_bWorkerRunning = false;
    m_bBusy = false;   // last: until here a close request is ignored
    if (m_pendingEnd != 0) {
      const int result = m_pendingEnd;
      m_pendingEnd = 0;
      EndModal(result);
    }
  });
}

void ObjectManagerDlg::JoinWorker() {
  // The worker's last GUI step is queued on the application; let it run before joining.
  while (m_bWorkerRunning && wxTheApp) {
    wxTheApp->ProcessPendingEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (m_worker.joinable()) m_worker.join();
}

void ObjectManagerDlg::OnClose(wxCloseEvent &event) {
  if (m_bBusy || m_bWorkerRunning) {
    if (event.CanVeto()) event.Veto();
    return;
  }
  if (IsModal()) {
    Disable();
    if (m_pParentWindow) m_pParentWindow->Enable();
    EndModal(wxID_CANCEL);
  }
  if (m_pParentWindow) m_pParentWindow->Enable();
}

void ObjectManagerDlg::OnLstItemsColumnBeginDrag(wxListEvent &event) { event.Veto(); }

void ObjectManagerDlg::OnLstItemsColumnDragging(wxListEvent &event) {
  if (m_bColResizing) {
    event.Skip();
  } else {
    event.Veto();
  }
}
