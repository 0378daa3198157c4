// The rules the token workflows share, without a window: how a PIN check's result is
// handled, how a workflow ends, and the secrets it holds on the way.
#pragma once

#include <functional>
#include <utility>

#include <p11-kit/pkcs11.h>
#include <wx/string.h>

#include "token/random_pin.h"

// What a workflow does with the result of a call that verified a PIN.
enum class PinOutcome {
  Accepted,          // 0
  Retry,             // 1 to 14 tries left, or CKR_PIN_INCORRECT: ask again
  AlreadyLoggedIn,   // CKR_USER_ALREADY_LOGGED_IN: log out and in again
  Locked,            // CKR_PIN_LOCKED: the PIN cannot be used any more
  Failed,            // anything else
};

PinOutcome ClassifyPinResult(CK_RV rv);

// The final text of a PIN call that failed for good: the locked sentence for a locked PIN,
// else the text of the code; both after the prefix.
wxString PinFailureText(CK_RV rv, bool isSO, const wxString &prefix);

// The sentence a lost login is recognised by.
wxString LoggedOutSentence();
bool TellsLoggedOut(const wxString &text);

// A dialog length from a token's limit: CK_ULONG values beyond an int are capped.
int DialogLength(CK_ULONG length);

// The token label as every token dialog shows it.
wxString TokenLabel(const CK_TOKEN_INFO &info);

// The end of a workflow with its final text, thrown by any step and shown by the handler.
class WorkflowFailure {
 public:
  explicit WorkflowFailure(wxString text) : m_text(std::move(text)) {}
  const wxString &Text() const { return m_text; }

 private:
  wxString m_text;
};

// The slot-list rebuild ended the workflow's dialog: it ends without a text, as the
// rebuild has set the status and the controls.
struct WorkflowAbandoned {};

// Throws for a dialog result other than wxID_OK: the cancelled text for wxID_NO,
// WorkflowAbandoned for anything else.
void RequireAccepted(int result, const wxString &cancelledText);

struct PinRetryTexts {
  wxString failurePrefix;   // before the final text of a failed call
  wxString cancelled;       // when the user gives up
  bool isSO = false;        // whose PIN the call verified
};

// The retry rule of the PIN workflows. `attempt` makes the call that verifies a PIN; while
// it reports a wrong PIN, `askAgain` shows the dialog again for that result and returns the
// user's answer, and wxID_OK makes the next attempt. Returns once an attempt succeeded;
// otherwise throws as RequireAccepted does, or the final text of the failed call.
void RetryWhileWrongPin(const std::function<CK_RV()> &attempt,
                        const std::function<int(CK_RV)> &askAgain, const PinRetryTexts &texts);

// A PIN read from a dialog, overwritten when it goes.
class SecretText {
 public:
  SecretText() = default;
  // Swapped in, not moved: wxString has no move, so a move would copy and leave the
  // parameter's copy of the secret to be freed unwiped.
  explicit SecretText(wxString text) { m_text.swap(text); }
  ~SecretText() { WipeString(m_text); }
  SecretText(const SecretText &) = delete;
  SecretText &operator=(const SecretText &) = delete;

  void Replace(wxString text) {
    WipeString(m_text);
    m_text.swap(text);
  }
  const wxString &Get() const { return m_text; }

 private:
  wxString m_text;
};
