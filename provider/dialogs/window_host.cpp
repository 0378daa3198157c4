/*
 * Shows each dialog in a window of a separate helper process and talks to it in lines of a verb
 * and an argument. A session's Show sends the state and ends with "show", NextAction blocks on the
 * next message and translates it, and End sends "end". Each opened dialog starts its own helper,
 * owned by its session. A closed channel or an unexpected message yields no action.
 */
#include "window_host.h"

#include "helper_process.h"

#include "platform/wide_text.h"

#include <deque>
#include <dlfcn.h>
#include <unistd.h>

namespace velstor {
namespace {

// Digits only, so "-1", the value sent for no selection, is refused when it comes back. Nine
// digits at most keep std::stoul within range.
std::optional<std::size_t> ParseIndex(const std::string &text)
{
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return std::stoul(text);
}

// Reader dialog in the helper's window. The helper reports the choice and the OK press in one
// message, which this session splits into two actions.
class WindowReaderSession : public ReaderDialogSession {
 public:
  WindowReaderSession(std::unique_ptr<HelperProcess> helper, std::vector<std::string> simulated)
      : helper_(std::move(helper)), simulated_(std::move(simulated))
  {
  }

  void Show(const ReaderSelectionView &view) override
  {
    protocol::LineChannel &channel = helper_->Channel();
    channel.Send("caption", kReaderDialogCaption);
    channel.Send("text", kReaderDialogText);
    for (const std::u16string &entry : view.entries) channel.Send("entry", platform::Utf16ToUtf8(entry));
    // The index refers to the entries in the order just sent.
    channel.Send("select", view.selection ? std::to_string(*view.selection) : "-1");
    channel.Send("show");
    // Remembered to check the index that "ok" brings back against the list last shown.
    entryCount_ = view.entries.size();
    for (const std::string &action : simulated_) channel.Send("simulate", action);
    // Sent after the first "show" only; a later Show must not replay them.
    simulated_.clear();
  }

  std::optional<UserAction> NextAction() override
  {
    // A queued action goes out before the channel is read, otherwise the OK half of an earlier
    // message would wait for the user's next one.
    if (!queued_.empty()) {
      UserAction action = queued_.front();
      queued_.pop_front();
      return action;
    }
    std::optional<protocol::Message> message = helper_->Channel().Receive();
    if (!message) return std::nullopt;
    if (message->verb == "dropdown") return UserAction{UserAction::Kind::OpenList, 0};
    if (message->verb == "cancel") return UserAction{UserAction::Kind::Cancel, 0};
    if (message->verb == "ok") {
      std::optional<std::size_t> index = ParseIndex(message->argument);
      // A missing or outdated index ends the exchange before anything is queued, so OK never goes
      // out without its Choose.
      if (!index || *index >= entryCount_) return std::nullopt;
      queued_.push_back(UserAction{UserAction::Kind::Ok, 0});
      // Choose goes first because OnOK takes the entry selected at that time. "ok" with argument 2
      // gives Choose 2 now and Ok on the next call.
      return UserAction{UserAction::Kind::Choose, *index};
    }
    return std::nullopt;   // not a message of this dialog: the window is no use any more
  }

  void End(const ReaderSelection &) override { helper_->Channel().Send("end"); }

 private:
  std::unique_ptr<HelperProcess> helper_;
  std::vector<std::string> simulated_;
  std::deque<UserAction> queued_;
  std::size_t entryCount_ = 0;
};

// UTF-8 into wiped storage reserved up front, so no copy of a PIN is left behind; nothing
// for text that is not UTF-8.
std::optional<SecureText> DecodePin(const std::string &utf8)
{
  SecureText text;
  // Enough for any input: sequences of one, two or three bytes give one UTF-16 unit and those of
  // four give two, so the text never outgrows its byte count and never has to move.
  text.reserve(utf8.size() + 1);
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    // The leading bits give the sequence length; 0 marks a byte that cannot begin one, such as a
    // continuation byte. 0xC3 >> 5 is 6, so two bytes.
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    // Also refuses a sequence cut off by the end of the input, before its bytes are read.
    if (length == 0 || i + length > utf8.size()) return std::nullopt;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six more.
    char32_t code = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      code = (code << 6) | (next & 0x3F);
    }
    // Beyond the 16-bit range a surrogate pair is needed: U+1F600 leaves 0xF600, whose upper bits
    // give 0xD83D and lower ten bits 0xDE00.
    if (code >= 0x10000) {
      text.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return text;
}

// The PIN dialog in the helper's window. The typed characters stay in the helper's masked
// edit; it sends the PIN once per press of Login, and this side wipes every copy it makes.
class WindowPinSession : public PinDialogSession {
 public:
  WindowPinSession(std::unique_ptr<HelperProcess> helper, std::vector<std::string> simulated)
      : helper_(std::move(helper)), simulated_(std::move(simulated))
  {
  }

  void Show(const PinDialogView &view) override
  {
    protocol::LineChannel &channel = helper_->Channel();
    channel.Send("kind", "pin");
    channel.Send("caption", platform::Utf16ToUtf8(view.caption));
    channel.Send("text", view.errorText);
    channel.Send("limit", std::to_string(view.limit));
    // Sent only when the edit is disabled; without it the helper gets no word about locking.
    if (!view.pinEnabled) channel.Send("locked");
    channel.Send("show");
    for (const std::string &action : simulated_) channel.Send("simulate", action);
    simulated_.clear();
  }

  // Waits for as long as the user needs; a helper that dies counts as Cancel.
  std::optional<PinAction> NextAction() override
  {
    std::optional<protocol::Message> message = helper_->Channel().Receive();
    if (!message) return std::nullopt;
    if (message->verb == "cancel") return PinAction{PinAction::Kind::Cancel, {}};
    // The helper could not provide its edit; this is passed on as its own kind, apart from a
    // cancel.
    if (message->verb == "editfailed") return PinAction{PinAction::Kind::EditFailed, {}};
    if (message->verb != "login") return std::nullopt;
    std::optional<SecureText> pin = DecodePin(message->argument);
    if (!pin) return std::nullopt;   // not the protocol: the window is no use any more
    return PinAction{PinAction::Kind::Login, std::move(*pin)};
  }

  void End(const PinDialog &) override { helper_->Channel().Send("end"); }

 private:
  std::unique_ptr<HelperProcess> helper_;
  std::vector<std::string> simulated_;
};

}  // namespace

WindowDialogHost::WindowDialogHost(std::string helperPath, std::vector<std::string> simulatedActions)
    : helperPath_(std::move(helperPath)), simulatedActions_(std::move(simulatedActions))
{
}

std::string WindowDialogHost::DefaultHelperPath()
{
  Dl_info info{};
  // The address of this very function makes dladdr name the file that contains it, be it a library
  // or the program. If that fails the bare helper name is returned.
  if (!::dladdr(reinterpret_cast<void *>(&WindowDialogHost::DefaultHelperPath), &info) || !info.dli_fname)
    return kDialogHelperName;
  std::string path = info.dli_fname;
  if (path.find('/') == std::string::npos) {
    // linked into the program itself, which the loader may name without its folder
    char self[4096];
    // readlink writes no terminator, so the length it returns bounds the path.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return kDialogHelperName;
    path.assign(self, static_cast<std::size_t>(n));
  }
  const std::size_t slash = path.rfind('/');
  // Keeps the slash: "/opt/x/libvelstor.so" gives "/opt/x/VelstorDialog".
  return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + kDialogHelperName;
}

std::unique_ptr<ReaderDialogSession> WindowDialogHost::OpenReaderSelection()
{
  std::unique_ptr<HelperProcess> helper = HelperProcess::Start({helperPath_});
  if (!helper) return nullptr;
  // The simulated actions are copied, so each dialog opened from this host gets the full list.
  return std::make_unique<WindowReaderSession>(std::move(helper), simulatedActions_);
}

}  // namespace velstor

namespace velstor {

std::unique_ptr<PinDialogSession> WindowDialogHost::OpenPinDialog()
{
  std::unique_ptr<HelperProcess> helper = HelperProcess::Start({helperPath_});
  // Null tells ShowPinDialog that no window could be created, which it reports through
  // OnCreateFailed.
  if (!helper) return nullptr;
  return std::make_unique<WindowPinSession>(std::move(helper), simulatedActions_);
}

}  // namespace velstor
