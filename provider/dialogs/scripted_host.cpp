/*
 * Replays a text script in place of a user and records what the dialogs show and do.
 * ParseDialogScript turns the text into steps, and the host hands them to the reader and PIN
 * sessions it opens. Each session keeps its own position, so each dialog plays the script from its
 * first step. A session passes a step's line to the hook, notes it in the transcript, then answers
 * the dialog loop with an action. Sessions share ownership of the host, which must therefore
 * itself be held by a shared_ptr. The mutex guards only the transcript, since the steps do not
 * change after construction.
 */
#include "scripted_host.h"

#include "platform/wide_text.h"

#include <sstream>

namespace velstor {
namespace {

// Matches the whole line, letter case included; no match lets ParseStep try its remaining forms.
std::optional<UserAction::Kind> PinKey(const std::string &line)
{
  using Kind = UserAction::Kind;
  static const std::pair<const char *, Kind> keys[] = {
      {"backspace", Kind::Backspace}, {"delete", Kind::Delete},        {"left", Kind::Left},
      {"right", Kind::Right},         {"home", Kind::Home},            {"end", Kind::End},
      {"shift+home", Kind::ShiftHome}, {"shift+end", Kind::ShiftEnd}, {"shift+left", Kind::ShiftLeft},
      {"shift+right", Kind::ShiftRight}};
  for (const auto &[name, kind] : keys)
    if (line == name) return kind;
  return std::nullopt;
}

// Defined by exclusion: a kind added to UserAction counts as a PIN edit until it is listed here.
bool IsPinEdit(UserAction::Kind kind)
{
  return kind != UserAction::Kind::OpenList && kind != UserAction::Kind::Choose &&
         kind != UserAction::Kind::Ok && kind != UserAction::Kind::Cancel;
}

// Fills only the fields its kind needs: Choose sets either index or name, Type and Paste set text,
// the others just the kind.
std::optional<ScriptStep> ParseStep(const std::string &line)
{
  ScriptStep step;
  step.line = line;
  using Kind = UserAction::Kind;
  if (line == "open") {
    step.kind = Kind::OpenList;
  } else if (line == "ok") {
    step.kind = Kind::Ok;
  } else if (line == "cancel" || line == "escape" || line == "close") {
    step.kind = Kind::Cancel;
  } else if (const auto key = PinKey(line)) {
    step.kind = *key;
  } else if ((line.rfind("type ", 0) == 0 || line.rfind("paste ", 0) == 0) && line.find(' ') + 1 < line.size()) {
    // The condition above admits only "type " and "paste ", so the first letter tells them apart.
    step.kind = line[0] == 't' ? Kind::Type : Kind::Paste;
    // Cuts at the first space only, so "type 12 34" yields "12 34". A bare "type " never gets
    // here: its space is at 4, and 5 < 5 fails.
    step.text = line.substr(line.find(' ') + 1);
  } else if (line.rfind("choose ", 0) == 0 && line.size() > 7) {
    step.kind = Kind::Choose;
    std::string target = line.substr(7);
    if (target[0] == '#') {
      // At least one and at most nine digits may follow the '#', so the largest value is 999999999
      // and std::stoul can neither throw nor overflow.
      if (target.size() == 1 || target.size() > 10 ||
          target.find_first_not_of("0123456789", 1) != std::string::npos)
        return std::nullopt;
      // Counts from zero in the order shown: "choose #0" is the first entry.
      step.index = std::stoul(target.substr(1));
    } else {
      // An entry whose name begins with '#' cannot be named this way, only chosen by its index.
      step.name = std::move(target);
    }
  } else {
    return std::nullopt;
  }
  return step;
}

// Plays the script in a reader dialog. It keeps a copy of the last view shown, so a name or index
// in the script is resolved against the list as it stands at that moment.
class ScriptedReaderSession : public ReaderDialogSession {
 public:
  explicit ScriptedReaderSession(std::shared_ptr<ScriptedDialogHost> host) : host_(std::move(host)) {}

  void Show(const ReaderSelectionView &view) override
  {
    // Caption and text are noted once per session, while the entries and the selection are noted
    // again at each Show.
    if (!opened_) {
      host_->Note(std::string("dialog ") + kReaderDialogCaption);
      host_->Note(std::string("text ") + kReaderDialogText);
      opened_ = true;
    }
    for (const std::u16string &entry : view.entries) host_->Note("entry " + platform::Utf16ToUtf8(entry));
    // Relies on the selection being a valid index into the entries of the same view.
    if (view.selection) host_->Note("selected " + platform::Utf16ToUtf8(view.entries[*view.selection]));
    view_ = view;
  }

  std::optional<UserAction> NextAction() override
  {
    // A finished script gives no action at all, which is distinct from a scripted "cancel".
    if (next_ == host_->Steps().size()) return std::nullopt;
    const ScriptStep &step = host_->Steps()[next_++];
    host_->BeforeStep(step);
    host_->Note("action " + step.line);
    // The step is already consumed and noted, so the transcript shows which line caused the error.
    if (IsPinEdit(step.kind)) {
      host_->Note("script error not a reader action");
      return std::nullopt;
    }
    UserAction action{step.kind, 0};
    if (step.kind == UserAction::Kind::Choose) {
      // An explicit index goes before the name. Both ways end in the same range check: with two
      // entries shown, "choose #2" notes "script error no entry #2" and yields no action.
      std::optional<std::size_t> index = step.index ? step.index : IndexOf(step.name);
      if (!index || *index >= view_.entries.size()) {
        host_->Note("script error no entry " + step.line.substr(7));
        return std::nullopt;
      }
      action.index = *index;
    }
    return action;
  }

  void End(const ReaderSelection &dialog) override
  {
    if (!dialog.FailureText().empty()) host_->Note("failed " + dialog.FailureText());
    host_->Note(dialog.EndedWithOk() ? "ended ok " + platform::Utf16ToUtf8(dialog.ChosenReader())
                                     : std::string("ended cancel"));
  }

 private:
  // Compares the full UTF-16 text exactly. Of entries with equal names the first wins; a later one
  // can only be reached by "#N".
  std::optional<std::size_t> IndexOf(const std::string &name) const
  {
    const std::u16string wide = platform::Utf8ToUtf16(name);
    for (std::size_t i = 0; i < view_.entries.size(); ++i)
      if (view_.entries[i] == wide) return i;
    return std::nullopt;
  }

  std::shared_ptr<ScriptedDialogHost> host_;
  ReaderSelectionView view_;
  std::size_t next_ = 0;
  bool opened_ = false;
};

// Plays the script in a PIN dialog: the keys edit a masked edit of its own, as the window
// helper's would, and Login hands over its real text. The transcript shows the edit only
// masked, and typed text never.
class ScriptedPinSession : public PinDialogSession {
 public:
  explicit ScriptedPinSession(std::shared_ptr<ScriptedDialogHost> host)
      : host_(std::move(host)), edit_(kPinDialogLimit)
  {
  }

  void Show(const PinDialogView &view) override
  {
    if (!opened_) {
      host_->Note("dialog " + platform::Utf16ToUtf8(view.caption));
      opened_ = true;
    }
    if (!view.errorText.empty()) host_->Note("text " + view.errorText);
    if (!view.pinEnabled) host_->Note("locked");
    // Follows the latest view, so a later Show can lock or unlock the edit.
    locked_ = !view.pinEnabled;
  }

  std::optional<PinAction> NextAction() override
  {
    // Edit keys are handled inside the loop; only Login, Cancel, a wrong kind of step or the end
    // of the script returns to the caller.
    while (next_ < host_->Steps().size()) {
      const ScriptStep &step = host_->Steps()[next_++];
      host_->BeforeStep(step);
      using Kind = UserAction::Kind;
      const bool typed = step.kind == Kind::Type || step.kind == Kind::Paste;
      // For typed text only the verb is noted: "type 1234" becomes "action type".
      host_->Note("action " + (typed ? step.line.substr(0, step.line.find(' ')) : step.line));
      switch (step.kind) {
        case Kind::Ok: {
          // Leaves the switch, not the loop: the press has no effect and the next step is played.
          if (locked_) break;   // the Login button is disabled
          PinAction action{PinAction::Kind::Login, edit_.GetRealText()};
          return action;
        }
        case Kind::Cancel:
          edit_.ClearText();
          return PinAction{PinAction::Kind::Cancel, {}};
        case Kind::OpenList:
        case Kind::Choose:
          host_->Note("script error not a PIN dialog action");
          return std::nullopt;
        // Typing and the edit keys land here. While locked the edit stays unchanged, but its
        // masked text is still noted.
        default:
          if (!locked_) Edit(step);
          host_->Note("pin " + platform::Utf16ToUtf8(edit_.MaskedText()));
      }
    }
    return std::nullopt;
  }

  void End(const PinDialog &dialog) override
  {
    edit_.ClearText();
    // Any other result is a status, noted in decimal. Going through DWORD keeps a negative LONG
    // from being sign-extended where unsigned long is wider: 0x80090020 is noted as 2148073504.
    if (dialog.Result() == kDialogOk)
      host_->Note("ended ok");
    else if (dialog.Result() == kDialogCancel)
      host_->Note("ended cancel");
    else
      host_->Note("ended failed " + std::to_string(static_cast<unsigned long>(static_cast<DWORD>(dialog.Result()))));
  }

 private:
  void Edit(const ScriptStep &step)
  {
    using Kind = UserAction::Kind;
    switch (step.kind) {
      case Kind::Type:
      case Kind::Paste: {
        std::u16string text = platform::Utf8ToUtf16(step.text);
        edit_.Type(text);
        // Overwrites this UTF-16 copy once the edit has taken it. The size is in bytes, so four
        // characters clear eight.
        platform::SecureZero(text.data(), text.size() * sizeof(char16_t));
        break;
      }
      case Kind::Backspace: edit_.Backspace(); break;
      case Kind::Delete: edit_.Delete(); break;
      case Kind::Left: edit_.Left(); break;
      case Kind::Right: edit_.Right(); break;
      case Kind::Home: edit_.Home(); break;
      case Kind::End: edit_.End(); break;
      case Kind::ShiftHome: edit_.ShiftHome(); break;
      case Kind::ShiftEnd: edit_.ShiftEnd(); break;
      case Kind::ShiftLeft: edit_.ShiftLeft(); break;
      case Kind::ShiftRight: edit_.ShiftRight(); break;
      // The kinds that NextAction deals with itself.
      default: break;
    }
  }

  std::shared_ptr<ScriptedDialogHost> host_;
  MaskedPinEdit edit_;
  std::size_t next_ = 0;
  bool opened_ = false;
  bool locked_ = false;
};

}  // namespace

// All or nothing: one bad line discards the steps already parsed.
std::optional<std::vector<ScriptStep>> ParseDialogScript(const std::string &script)
{
  std::vector<ScriptStep> steps;
  std::istringstream lines(script);
  std::string line;
  while (std::getline(lines, line)) {
    // Lets scripts with CRLF line ends parse like those with LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::optional<ScriptStep> step = ParseStep(line);
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
  }
  return steps;
}

ScriptedDialogHost::ScriptedDialogHost(std::vector<ScriptStep> steps, StepHook hook)
    : steps_(std::move(steps)), hook_(std::move(hook))
{
}

// shared_from_this throws std::bad_weak_ptr if no shared_ptr owns the host.
std::unique_ptr<ReaderDialogSession> ScriptedDialogHost::OpenReaderSelection()
{
  return std::make_unique<ScriptedReaderSession>(shared_from_this());
}

std::unique_ptr<PinDialogSession> ScriptedDialogHost::OpenPinDialog()
{
  return std::make_unique<ScriptedPinSession>(shared_from_this());
}

std::vector<std::string> ScriptedDialogHost::Transcript() const
{
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

void ScriptedDialogHost::Note(std::string line)
{
  std::lock_guard<std::mutex> lock(mutex_);
  transcript_.push_back(std::move(line));
}

void ScriptedDialogHost::BeforeStep(const ScriptStep &step) const
{
  // Runs without the transcript lock, so a hook may call Transcript or Note itself.
  if (hook_) hook_(step.line);
}

}  // namespace velstor
