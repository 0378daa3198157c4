// The retry rule of the PIN workflows and the texts of their final failures.
#include <deque>
#include <limits>
#include <vector>

#include <gtest/gtest.h>
#include <wx/defs.h>

#include "app/frame/workflow_rules.h"
#include "tests/token/system_root_test.h"

namespace {

// A small result is read as the number of attempts left, so 1 and 14 ask again while 15 is a plain
// failure; that pair fixes the upper edge of the range. CKR_PIN_INCORRECT also asks again although
// it carries no count, and CKR_PIN_LEN_RANGE does not, although it concerns the PIN.
TEST(LogicPinOutcome, ClassifiesTheModulesAnswers) {
  const struct {
    CK_RV rv;
    PinOutcome outcome;
  } cases[] = {
      {CKR_OK, PinOutcome::Accepted},          {1, PinOutcome::Retry},
      {14, PinOutcome::Retry},                 {CKR_PIN_INCORRECT, PinOutcome::Retry},
      {15, PinOutcome::Failed},                {CKR_PIN_LOCKED, PinOutcome::Locked},
      {CKR_USER_ALREADY_LOGGED_IN, PinOutcome::AlreadyLoggedIn},
      {CKR_DEVICE_ERROR, PinOutcome::Failed},  {CKR_PIN_LEN_RANGE, PinOutcome::Failed},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rv);
    EXPECT_EQ(ClassifyPinResult(c.rv), c.outcome);
  }
}

TEST(LogicPinFailureText, PinSentencesForPinResultsElseTheCodesText) {
  EXPECT_EQ(PinFailureText(CKR_PIN_LOCKED, true, "Failed to change SO PIN."),
            "Failed to change SO PIN. SO PIN is locked and cannot be used.");
  // The 3 becomes the count in the sentence, and false names the User PIN where true names the SO
  // PIN.
  EXPECT_EQ(PinFailureText(3, false, "Failed to login."),
            "Failed to login. Incorrect User PIN. 3 attempts left.");
  EXPECT_EQ(PinFailureText(CKR_TOKEN_NOT_PRESENT, false, "Failed to login."),
            "Failed to login. The token was not present in its slot.");
  // The check works on the finished sentence, so rewording the text for CKR_USER_NOT_LOGGED_IN can
  // break it.
  EXPECT_TRUE(TellsLoggedOut(PinFailureText(CKR_USER_NOT_LOGGED_IN, false, "Failed.")));
  EXPECT_FALSE(TellsLoggedOut(PinFailureText(CKR_PIN_LOCKED, false, "Failed.")));
}

TEST(LogicDialogLength, CapsWhatAnIntCannotHold) {
  EXPECT_EQ(DialogLength(4), 4);
  // CK_UNAVAILABLE_INFORMATION has all its bits set, so a bare conversion to int would typically
  // give -1 instead of a large length.
  EXPECT_EQ(DialogLength(CK_UNAVAILABLE_INFORMATION), std::numeric_limits<int>::max());
}

// A scripted module and user: the answers of the calls and of the dialogs shown again.
struct RetryRun {
  // One result is taken per attempt and one answer per dialog, from the front. A case must plan
  // enough of both, because front() on an empty deque is undefined.
  std::deque<CK_RV> results;
  std::deque<int> answers;
  std::vector<CK_RV> askedFor;
  int attempts = 0;

  void Run() {
    RetryWhileWrongPin(
        [this] {
          ++attempts;
          // Copied before the pop, which destroys the element that front() refers to.
          const CK_RV rv = results.front();
          results.pop_front();
          return rv;
        },
        [this](CK_RV rv) {
          askedFor.push_back(rv);
          const int answer = answers.front();
          answers.pop_front();
          return answer;
        },
        {"Failed to login.", "Cancelled.", false});
  }
};

// The count 3 brings a dialog, CKR_PIN_INCORRECT a second one, and CKR_OK ends the loop without an
// exception: three attempts, two dialogs. The dialog gets the code of the attempt just made.
TEST(LogicRetryWhileWrongPin, AsksAgainForEachWrongPinUntilAccepted) {
  RetryRun run{{3, CKR_PIN_INCORRECT, CKR_OK}, {wxID_OK, wxID_OK}, {}};
  run.Run();
  EXPECT_EQ(run.attempts, 3);
  EXPECT_EQ(run.askedFor, (std::vector<CK_RV>{3, CKR_PIN_INCORRECT}));
}

// Failure has two forms: WorkflowFailure carries a text to show, WorkflowAbandoned carries none.
// After a wrong PIN, wxID_NO leads to the cancel text, while wxID_IGNORE and wxID_CANCEL abandon
// silently.
TEST(LogicRetryWhileWrongPin, EndsWithTheFinalTextOrTheUsersAnswer) {
  const struct {
    std::deque<CK_RV> results;
    std::deque<int> answers;
    const char *text;   // null: abandoned without a text
  } cases[] = {
      {{CKR_PIN_LOCKED}, {}, "Failed to login. User PIN is locked and cannot be used."},
      {{2, CKR_PIN_LOCKED}, {wxID_OK}, "Failed to login. User PIN is locked and cannot be used."},
      {{CKR_SESSION_HANDLE_INVALID}, {}, "Failed to login. The specified session handle is not valid."},
      {{1}, {wxID_NO}, "Cancelled."},
      {{1}, {wxID_IGNORE}, nullptr},
      {{CKR_PIN_INCORRECT}, {wxID_CANCEL}, nullptr},
  };
  for (const auto &c : cases) {
    RetryRun run{c.results, c.answers, {}};
    if (c.text) {
      try {
        run.Run();
        // Reached only if Run() returns normally, which would mean that the workflow took the
        // failure for a success.
        ADD_FAILURE() << "no failure for " << c.text;
      } catch (const WorkflowFailure &failure) {
        EXPECT_EQ(failure.Text(), c.text);
      }
    } else {
      EXPECT_THROW(run.Run(), WorkflowAbandoned);
    }
    // No call after the end, and no dialog beyond the planned answers.
    EXPECT_TRUE(run.results.empty());
    EXPECT_TRUE(run.answers.empty());
  }
}

}  // namespace
