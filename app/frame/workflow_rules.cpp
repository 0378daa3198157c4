/*
 * Sorts the results of PIN calls and decides whether a workflow goes on, asks again or ends.
 * RetryWhileWrongPin ties the rules together: ClassifyPinResult picks the case, RequireAccepted
 * judges the dialog's answer, and PinFailureText words the final failure, which leaves as an
 * exception.
 */
#include "app/frame/workflow_rules.h"

#include <limits>

#include <wx/defs.h>

#include "token/messages.h"
#include "token/text_utils.h"

namespace {

constexpr CK_RV kMostTriesLeft = 14;

}  // namespace

PinOutcome ClassifyPinResult(CK_RV rv) {
  if (rv == CKR_OK) return PinOutcome::Accepted;
  // Zero has already returned, so the range here is 1 to 14.
  if (rv <= kMostTriesLeft || rv == CKR_PIN_INCORRECT) return PinOutcome::Retry;
  if (rv == CKR_USER_ALREADY_LOGGED_IN) return PinOutcome::AlreadyLoggedIn;
  if (rv == CKR_PIN_LOCKED) return PinOutcome::Locked;
  return PinOutcome::Failed;
}

wxString PinFailureText(CK_RV rv, bool isSO, const wxString &prefix) {
  // Tries left are no return code of their own: only the PIN sentence tells them.
  const PinOutcome outcome = ClassifyPinResult(rv);
  if (outcome == PinOutcome::Locked || outcome == PinOutcome::Retry) {
    return GetPinErrorMessage(rv, isSO, prefix);
  }
  return GetCryptokiErrorMessage(rv, prefix);
}

// The sentence of CKR_USER_NOT_LOGGED_IN: one message id for the failure text and for the
// workflows that log the user out themselves.
wxString LoggedOutSentence() { return GetCryptokiErrorMessage(CKR_USER_NOT_LOGGED_IN, wxString()); }

// Matches the translated sentence, so the text must have been built in the same language.
bool TellsLoggedOut(const wxString &text) { return text.Contains(LoggedOutSentence()); }

int DialogLength(CK_ULONG length) {
  // An all-ones CK_ULONG gives 2147483647 instead of -1.
  constexpr auto kLongest = static_cast<CK_ULONG>(std::numeric_limits<int>::max());
  return static_cast<int>(length < kLongest ? length : kLongest);
}

void RequireAccepted(int result, const wxString &cancelledText) {
  if (result == wxID_OK) return;
  if (result == wxID_NO) throw WorkflowFailure(cancelledText);
  throw WorkflowAbandoned{};
}

wxString TokenLabel(const CK_TOKEN_INFO &info) { return PaddedAsciiToString(info.label); }

void RetryWhileWrongPin(const std::function<CK_RV()> &attempt,
                        const std::function<int(CK_RV)> &askAgain, const PinRetryTexts &texts) {
  // If attempt returns 2 and the user confirms, attempt runs again; a 0 then ends the loop.
  for (CK_RV rv = attempt();; rv = attempt()) {
    switch (ClassifyPinResult(rv)) {
      case PinOutcome::Accepted:
        return;
      case PinOutcome::Retry:
        RequireAccepted(askAgain(rv), texts.cancelled);
        break;
      // AlreadyLoggedIn ends here too, so an attempt that wants to log out and in again must do so
      // itself.
      default:
        throw WorkflowFailure(PinFailureText(rv, texts.isSO, texts.failurePrefix));
    }
  }
}
