/*
 * Runs the PIN window as a small state machine on one thread. A timer polls the channel, so the
 * provider's messages and the user's events are handled in the same event loop without blocking
 * it. Login sends the PIN and puts the window into a waiting state, which ends when a complete new
 * view arrives or the provider closes the dialog. View lines are collected aside and applied
 * together at "show", and every way out passes through Finish, which ends the modal loop.
 */
#include "pin_window.h"

#include "pin_picture.h"

#include <wx/icon.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>

namespace velstor_helper {
namespace {

#include "provider_icon.xpm"

constexpr int kPollMs = 50;
// Stays on top of every window and has no close box, as a system-modal dialog.
constexpr long kStyle = wxCAPTION | wxSTAY_ON_TOP;

// UTF-8 of a PIN in one buffer reserved up front, so no reallocation leaves a copy.
std::string EncodeUtf8(const velstor::SecureText &text)
{
  std::string utf8;
  // A 16-bit unit takes at most three bytes, so this reservation is enough.
  utf8.reserve(text.size() * 3);
  for (char16_t c : text) {
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two-byte form: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      utf8 += static_cast<char>(0xE0 | (c >> 12));
      utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

PinWindow::PinWindow(velstor::protocol::LineChannel &channel, const ShownView &view,
                     std::deque<std::string> pending)
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(view.caption), wxDefaultPosition, wxDefaultSize, kStyle),
      channel_(channel),
      poll_(this),
      deferred_(std::move(pending))
{
  SetIcon(wxIcon(provider_icon_xpm));
  // Positions and sizes are given in dialog units, so the layout scales with the dialog's font.
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  SetClientSize(size(242, 90));
  new wxStaticBox(this, wxID_ANY, wxEmptyString, at(6, 3), size(230, 80));
  new wxStaticBitmap(this, 1002, DrawPinPicture(), at(17, 14), size(54, 50));
  new wxStaticText(this, 1003, "PIN:", at(80, 23), size(15, 8));
  pin_ = new PinField(this, 1001, view.limit);
  pin_->SetPosition(at(97, 21));
  pin_->SetSize(size(125, 14));
  error_ = new wxStaticText(this, 1004, wxEmptyString, at(98, 41), size(124, 10),
                            wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE);
  error_->SetForegroundColour(wxColour(250, 0, 0));
  error_->SetFont(wxFont(wxFontInfo(9).Bold().FaceName("Arial")));
  login_ = new wxButton(this, wxID_OK, "Login", at(97, 56), size(56, 15));
  auto *cancel = new wxButton(this, wxID_CANCEL, "Cancel", at(166, 56), size(56, 15));
  new wxStaticText(this, wxID_ANY, "Key Storage Provider", at(12, 66), size(68, 8));
  login_->SetDefault();
  SetEscapeId(wxID_CANCEL);
  // The field consumes Enter and Escape in its key handler, so the dialog's default and escape
  // buttons do not see them from there.
  pin_->OnEnter([this] { Login(); });
  pin_->OnEscape([this] { Cancel(); });
  Apply(view);
  Centre();
  pin_->SetFocus();
  (void)cancel;

  // These handlers do not skip their events, which keeps wxDialog's own button handling from
  // ending the modal loop before Finish has run.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { Login(); }, wxID_OK);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent &) { Cancel(); }, wxID_CANCEL);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent &) { Cancel(); });
  Bind(wxEVT_TIMER, &PinWindow::OnPoll, this);
  // Started last, when the controls that OnPoll touches exist.
  poll_.Start(kPollMs);
}

void PinWindow::Apply(const ShownView &view)
{
  SetTitle(wxString::FromUTF8(view.caption));
  error_->SetLabel(wxString::FromUTF8(view.text));
  pin_->Enable(!view.locked);
  // Also undoes the disabling done by Login, so a new view that is not locked allows another try.
  login_->Enable(!view.locked);
  if (view.locked) FindWindow(wxID_CANCEL)->SetFocus();
}

void PinWindow::Login()
{
  // Enter in the field and simulated clicks arrive here without regard to the button's state, so
  // it is checked again. The waiting flag stops a second PIN from going out before the first is
  // answered.
  if (finished_ || awaiting_ || !login_->IsEnabled()) return;
  const velstor::SecureText pin = pin_->Model().GetRealText();
  std::string line = EncodeUtf8(pin);
  const bool sent = channel_.Send("login", line);
  velstor::protocol::WipeString(line);
  // With the peer gone there is nobody to tell, so the window ends without a verb.
  if (!sent) return Finish({});
  awaiting_ = true;
  login_->Enable(false);
  next_ = ShownView{};
}

// Works while an answer is awaited too, so the user can leave without waiting for the provider.
void PinWindow::Cancel()
{
  pin_->ClearPin();
  Finish("cancel");
}

void PinWindow::OnPoll(wxTimerEvent &)
{
  // Replay stops as soon as an action sends a login. With "type 12", "ok" and "type 34" queued,
  // the first two run in this tick and the third stays queued until a new view has arrived.
  while (!finished_ && !awaiting_ && !deferred_.empty()) {
    std::string action = deferred_.front();
    deferred_.pop_front();
    Simulate(action);
  }
  while (!finished_ && channel_.Readable()) {
    std::optional<velstor::protocol::Message> message = channel_.Receive(0);
    if (!message) {
      // An empty result may just mean that half a line has come in; the window ends only if the
      // channel is closed, otherwise the next tick tries again.
      if (channel_.Closed()) Finish({});
      return;
    }
    if (message->verb == "end") return Finish({});
    if (message->verb == "simulate") {
      // An action meant for the next view must not act on the old one, so it is queued while the
      // answer is pending.
      if (awaiting_)
        deferred_.push_back(message->argument);
      else
        Simulate(message->argument);
    } else if (message->verb == "show") {
      Apply(next_);
      next_ = ShownView{};
      awaiting_ = false;
    } else {
      ApplyViewLine(next_, *message);
    }
  }
}

// Acts as the user would, through the events the controls get.
void PinWindow::Simulate(const std::string &action)
{
  // Sends a key-down event through the field's handlers, so simulated keys take the same path
  // through OnKeyDown as real ones.
  const auto key = [this](int code, bool shift) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.m_shiftDown = shift;
    event.SetEventObject(pin_);
    pin_->ProcessWindowEvent(event);
  };
  if (action.rfind("type ", 0) == 0) {
    for (wxUniChar c : wxString::FromUTF8(action.substr(5))) {
      // Characters go in as char events because the key-down handler inserts no text itself.
      wxKeyEvent event(wxEVT_CHAR);
      event.m_uniChar = static_cast<wxChar>(c.GetValue());
      event.m_keyCode = static_cast<int>(c.GetValue());
      event.SetEventObject(pin_);
      pin_->ProcessWindowEvent(event);
    }
  } else if (action.rfind("paste ", 0) == 0) {
    std::u16string text;
    for (wxUniChar c : wxString::FromUTF8(action.substr(6))) text += static_cast<char16_t>(c.GetValue());
    pin_->PasteText(text);
  } else if (action == "backspace") {
    key(WXK_BACK, false);
  } else if (action == "delete") {
    key(WXK_DELETE, false);
  } else if (action == "left" || action == "shift+left") {
    // The comparison yields the shift state: false for "left", true for "shift+left". The three
    // branches below work the same way.
    key(WXK_LEFT, action != "left");
  } else if (action == "right" || action == "shift+right") {
    key(WXK_RIGHT, action != "right");
  } else if (action == "home" || action == "shift+home") {
    key(WXK_HOME, action != "home");
  } else if (action == "end" || action == "shift+end") {
    key(WXK_END, action != "end");
  } else if (action == "ok" || action == "cancel") {
    wxCommandEvent event(wxEVT_BUTTON, action == "ok" ? wxID_OK : wxID_CANCEL);
    event.SetEventObject(FindWindow(event.GetId()));
    ProcessWindowEvent(event);
  } else if (action == "escape") {
    key(WXK_ESCAPE, false);
  } else if (action == "close") {
    // Raises the close event, whose handler calls Cancel.
    Close();
  }
}

void PinWindow::Finish(const std::string &verb)
{
  // Several paths can ask for the end, such as a cancel followed by the provider's "end"; the
  // first one wins, so at most one closing verb is sent and EndModal runs once.
  if (finished_) return;
  finished_ = true;
  poll_.Stop();
  // The PIN is cleared before the closing verb goes out and the modal loop ends.
  pin_->ClearPin();
  if (!verb.empty()) channel_.Send(verb);
  EndModal(wxID_CANCEL);
}

}  // namespace velstor_helper
