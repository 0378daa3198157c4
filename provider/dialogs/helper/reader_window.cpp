/*
 * Builds a modal dialog with a text, a read-only drop-down and OK/Cancel, and connects it to the
 * provider's line channel. Opening the list sends "dropdown" and waits in ReadView for a fresh
 * view, while a timer picks up what the provider sends in between. Simulated actions, queued in
 * deferred_ or read by the poll, raise the events that real input would. Closing runs through
 * Finish, where finished_ makes sure that one outcome counts. Finish calls EndModal, so the window
 * has to be run with ShowModal.
 */
#include "reader_window.h"

#include <wx/button.h>
#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdlib>

namespace velstor_helper {
namespace {

#include "provider_icon.xpm"

constexpr int kPollMs = 50;
// In milliseconds. OnDropdown waits on the window's own thread, so the dialog does not react to
// input meanwhile.
constexpr int kRefreshWaitMs = 10000;

// A caption but no system menu, hence no close button; above every other window.
constexpr long kStyle = wxCAPTION | wxSTAY_ON_TOP;

}  // namespace

// The channel is held by reference and must outlive the window. Pending actions are only stored
// here; they run from the first timer tick, when the window is complete.
ReaderWindow::ReaderWindow(velstor::protocol::LineChannel &channel, const ShownView &view,
                           std::deque<std::string> pending)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(view.caption), wxDefaultPosition, wxDefaultSize, kStyle),
      channel_(channel),
      poll_(this),
      deferred_(std::move(pending))
{
  SetIcon(wxIcon(provider_icon_xpm));
  auto *column = new wxBoxSizer(wxVERTICAL);
  auto *text = new wxStaticText(this, wxID_ANY, wxString::FromUTF8(view.text), wxDefaultPosition,
                                wxDefaultSize, wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  column->Add(text, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(10));
  // The provider sorts the list: the box keeps its order.
  readers_ = new wxComboBox(this, 1005, wxEmptyString, wxDefaultPosition,
                            wxSize(ConvertDialogToPixels(wxSize(236, -1)).x, -1), 0, nullptr,
                            wxCB_READONLY | wxCB_DROPDOWN);
  column->Add(readers_, 0, wxEXPAND | wxALL, FromDIP(10));
  auto *buttons = new wxBoxSizer(wxHORIZONTAL);
  auto *ok = new wxButton(this, wxID_OK, "OK");
  auto *cancel = new wxButton(this, wxID_CANCEL, "Cancel");
  buttons->Add(ok, 0, wxRIGHT, FromDIP(8));
  buttons->Add(cancel, 0);
  column->Add(buttons, 0, wxALIGN_CENTRE_HORIZONTAL | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(10));
  SetSizerAndFit(column);
  ok->SetDefault();
  // Escape then acts as a press of Cancel, which the simulated "escape" also relies on.
  SetEscapeId(wxID_CANCEL);
  Apply(view);
  Centre();

  readers_->Bind(wxEVT_COMBOBOX_DROPDOWN, &ReaderWindow::OnDropdown, this);
  Bind(wxEVT_BUTTON, &ReaderWindow::OnOk, this, wxID_OK);
  Bind(wxEVT_BUTTON, &ReaderWindow::OnCancel, this, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, &ReaderWindow::OnClose, this);
  Bind(wxEVT_TIMER, &ReaderWindow::OnPoll, this);
  poll_.Start(kPollMs);
}

// An index outside the list leaves the box without a selection: with 3 entries, 0 to 2 are taken,
// while 3 or the default -1 are not. OK then counts as a cancel.
void ReaderWindow::Apply(const ShownView &view)
{
  readers_->Clear();
  for (const std::string &entry : view.entries) readers_->Append(wxString::FromUTF8(entry));
  if (view.selection >= 0 && view.selection < static_cast<int>(view.entries.size()))
    readers_->SetSelection(view.selection);
}

void ReaderWindow::OnDropdown(wxCommandEvent &)
{
  if (finished_) return;
  if (reopening_) {
    reopening_ = false;   // our own re-opening below, not the user's
    return;
  }
  // An empty verb makes Finish end the window without sending, as the channel has just failed.
  if (!channel_.Send("dropdown")) return Finish(wxID_CANCEL, {});
  std::optional<ShownView> view = ReadView(channel_, deferred_, kRefreshWaitMs);
  if (!view) {
    readers_->Dismiss();
    return Finish(wxID_CANCEL, {});   // the provider ended the dialog
  }
  // With unchanged entries the open list can stay as it is, and only the selection is brought up
  // to date.
  if (view->entries == Entries()) {
    readers_->SetSelection(view->selection);
    return;
  }
  // An open list does not resize to new entries: open it again around them.
  readers_->Dismiss();
  Apply(*view);
  // Raised before Popup(), because that call can send the drop-down event again. Without the flag
  // the handler would ask the provider for another view.
  reopening_ = true;
  readers_->Popup();
}

std::vector<std::string> ReaderWindow::Entries() const
{
  std::vector<std::string> entries;
  for (unsigned i = 0; i < readers_->GetCount(); ++i) entries.push_back(readers_->GetString(i).utf8_string());
  return entries;
}

// The provider gets the zero-based position in the order it sent: the third entry is reported as
// "ok" with "2".
void ReaderWindow::OnOk(wxCommandEvent &)
{
  const int selection = readers_->GetSelection();
  if (selection == wxNOT_FOUND) return Finish(wxID_CANCEL, "cancel");
  Finish(wxID_OK, "ok", std::to_string(selection));
}

void ReaderWindow::OnCancel(wxCommandEvent &) { Finish(wxID_CANCEL, "cancel"); }

void ReaderWindow::OnClose(wxCloseEvent &) { Finish(wxID_CANCEL, "cancel"); }

void ReaderWindow::OnPoll(wxTimerEvent &)
{
  // Deferred actions arrived before anything still in the channel, so they go first. Each is
  // copied and removed before it runs, since "open" can lead to ReadView, which appends to this
  // same queue.
  while (!finished_ && !deferred_.empty()) {
    std::string action = deferred_.front();
    deferred_.pop_front();
    Simulate(action);
  }
  while (!finished_ && channel_.Readable()) {
    // A zero timeout keeps the event loop from waiting here. If no message comes out, the next
    // tick tries again, unless the channel has closed.
    std::optional<velstor::protocol::Message> message = channel_.Receive(0);
    if (!message) {
      if (channel_.Closed()) Finish(wxID_CANCEL, {});
      return;
    }
    if (message->verb == "end") return Finish(wxID_CANCEL, {});
    if (message->verb == "simulate") Simulate(message->argument);
  }
}

// Acts as the user would, through the same events the controls send.
void ReaderWindow::Simulate(const std::string &action)
{
  if (action == "open") {
    // The event a click on the arrow sends; the toolkit's own popup reports it only when
    // it has a triggering input event, which a simulated user does not give.
    wxCommandEvent event(wxEVT_COMBOBOX_DROPDOWN, readers_->GetId());
    event.SetEventObject(readers_);
    readers_->ProcessWindowEvent(event);
  } else if (action.rfind("choose ", 0) == 0) {
    // 7 is the length of "choose ", so "choose 2" yields index 2, the third entry.
    const int index = std::atoi(action.c_str() + 7);
    if (index >= 0 && index < static_cast<int>(readers_->GetCount())) readers_->SetSelection(index);
  } else if (action == "ok" || action == "cancel") {
    wxCommandEvent event(wxEVT_BUTTON, action == "ok" ? wxID_OK : wxID_CANCEL);
    event.SetEventObject(FindWindow(event.GetId()));
    ProcessWindowEvent(event);
  } else if (action == "escape") {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = WXK_ESCAPE;
    event.SetEventObject(this);
    ProcessWindowEvent(event);
  } else if (action == "close") {
    Close();
  }
}

void ReaderWindow::Finish(int result, const std::string &verb, const std::string &argument)
{
  if (finished_) return;
  // Set before anything else happens, so a later call returns at the top and neither a second verb
  // nor a second EndModal follows.
  finished_ = true;
  poll_.Stop();
  if (!verb.empty()) channel_.Send(verb, argument);
  EndModal(result);
}

}  // namespace velstor_helper
