/*
 * Runs the message box through its whole life: construction, one answer, destruction, and what
 * each stage does to the parent's enabled state. The fixture makes the box on the heap, ShowAndDo
 * shows it and runs an action that clicks, closes or ends it, and DestroyBox deletes it. The
 * parent is disabled by the constructor and is enabled again by an answer or, failing that, by the
 * box's destruction, so the tests look at it at several points.
 */
#include "app/dialogs/message_box_dlg.h"

#include "dialog_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <wx/button.h>
#include <wx/stattext.h>

namespace {

using namespace dialogtest;

class MessageBoxDlgTest : public DialogTest {
 protected:
  MessageBoxDlg *NewBox(const wxString &message, bool yesNo)
  {
    return new MessageBoxDlg(parent, "Heading never shown", message, yesNo);
  }
  // Destroyed the way every caller does it.
  void DestroyBox(MessageBoxDlg *box)
  {
    // Destroy() on a top-level window normally just queues the deletion. The queue has to be
    // worked off here, or the checks on the parent would run before the destructor.
    box->Destroy();
    FinishPendingDeletions();
  }
};

TEST_F(MessageBoxDlgTest, CarriesItsFixedIdentityAndDisablesTheParent)
{
  MessageBoxDlg *box = NewBox("Delete the key?", true);
  EXPECT_EQ(box->GetId(), -61167);
  EXPECT_EQ(box->GetName(), "GORMIK_MESSAGE_BOX_DLG");
  EXPECT_EQ(box->GetTitle(), "TAVLEN");
  EXPECT_EQ(box->GetParent(), parent);
  // Construction alone disables the parent; the box has not been shown at this point.
  EXPECT_FALSE(parent->IsEnabled());
  EXPECT_EQ(Child(*box, "ID_LBL_CAPTION").GetLabel(), "Delete the key?");
  EXPECT_EQ(Button(*box, "ID_BTN_LEFT").GetLabel(), "Yes");
  EXPECT_EQ(Button(*box, "ID_BTN_RIGHT").GetLabel(), "No");
  EXPECT_TRUE(Button(*box, "ID_BTN_RIGHT").IsShown());
  EXPECT_FALSE(box->HasFlag(wxRESIZE_BORDER));
  // The heading appears nowhere.
  for (wxWindow *child : box->GetChildren()) EXPECT_NE(child->GetLabel(), "Heading never shown");
  DestroyBox(box);
  EXPECT_TRUE(parent->IsEnabled());
}

TEST_F(MessageBoxDlgTest, OkFormShowsOneOkButton)
{
  MessageBoxDlg *box = NewBox("Exported.", false);
  EXPECT_EQ(Button(*box, "ID_BTN_LEFT").GetLabel(), "OK");
  EXPECT_FALSE(Button(*box, "ID_BTN_RIGHT").IsShown());
  DestroyBox(box);
}

struct Answer {
  const char *what;
  bool yesNo;
  // Takes the box as an argument because the table is built before any box exists.
  std::function<void(MessageBoxDlg &)> act;
  int result;
};

TEST_F(MessageBoxDlgTest, AnswersGiveTheirResultsAndEnableTheParent)
{
  // The close box gives wxID_NO in both forms, so an OK box dismissed that way does not report
  // wxID_OK.
  const Answer answers[] = {
      {"Yes", true, [](MessageBoxDlg &b) { Click(b, "ID_BTN_LEFT"); }, wxID_OK},
      {"No", true, [](MessageBoxDlg &b) { Click(b, "ID_BTN_RIGHT"); }, wxID_NO},
      {"close box of a Yes/No box", true, [](MessageBoxDlg &b) { CloseBox(b); }, wxID_NO},
      {"OK", false, [](MessageBoxDlg &b) { Click(b, "ID_BTN_LEFT"); }, wxID_OK},
      {"close box of an OK box", false, [](MessageBoxDlg &b) { CloseBox(b); }, wxID_NO},
  };
  for (const Answer &answer : answers) {
    SCOPED_TRACE(answer.what);
    MessageBoxDlg *box = NewBox("Question", answer.yesNo);
    EXPECT_EQ(ShowAndDo(*box, [&] { answer.act(*box); }), answer.result);
    // Checked before and after the destruction: the answer itself enables the parent, and the
    // destructor must not undo that.
    EXPECT_TRUE(parent->IsEnabled());
    DestroyBox(box);
    EXPECT_TRUE(parent->IsEnabled());
  }
}

TEST_F(MessageBoxDlgTest, EnterAnswersWithTheLeftButton)
{
  MessageBoxDlg *box = NewBox("Question", true);
  // Starts as null so that the comparison fails if the action never runs.
  wxWindow *defaultItem = nullptr;
  ShowAndDo(*box, [&] { defaultItem = box->GetDefaultItem(); });
  EXPECT_EQ(defaultItem, static_cast<wxWindow *>(&Button(*box, "ID_BTN_LEFT")));
  DestroyBox(box);
}

TEST_F(MessageBoxDlgTest, EndedByPollingGivesIgnoreAndLeavesTheParentDisabledUntilDestroyed)
{
  MessageBoxDlg *box = NewBox("Question", true);
  // Ended from outside by window id and name, with no button or close box involved, so the parent
  // stays disabled until the destructor runs.
  const int result = ShowAndDo(*box, [] {
    EXPECT_TRUE(EndAsPollingDoes(MessageBoxDlg::kWindowId, "GORMIK_MESSAGE_BOX_DLG"));
  });
  EXPECT_EQ(result, wxID_IGNORE);
  EXPECT_FALSE(parent->IsEnabled());
  DestroyBox(box);
  EXPECT_TRUE(parent->IsEnabled());
}

TEST_F(MessageBoxDlgTest, ParentIsEnabledAfterTheBoxEvenWhenTheCallerDisabledItAgain)
{
  MessageBoxDlg *box = NewBox("Question", true);
  // After this pair the parent is disabled by the caller's own call and no longer by the
  // constructor's; it must still end up enabled.
  parent->Enable();
  parent->Disable();
  EXPECT_EQ(ShowAndDo(*box, [&] { Click(*box, "ID_BTN_RIGHT"); }), wxID_NO);
  DestroyBox(box);
  EXPECT_TRUE(parent->IsEnabled());
}

TEST_F(MessageBoxDlgTest, LongMessagesWrapAndShortOnesKeepTheMinimumWidth)
{
  MessageBoxDlg *shortBox = NewBox("Done.", false);
  // Copied as the baseline for the long message, since the short box is gone by then.
  const wxSize shortSize = shortBox->GetSize();
  EXPECT_GE(shortBox->GetClientSize().x, 400);
  DestroyBox(shortBox);

  wxString words;
  // 40 times 12 characters give 480 without a line break, so a newline found in the label later
  // comes from wrapping.
  for (int i = 0; i < 40; ++i) words += "certificate ";
  MessageBoxDlg *longBox = NewBox(words, false);
  const wxWindow &label = Child(*longBox, "ID_LBL_CAPTION");
  EXPECT_LE(label.GetSize().x, 510);
  EXPECT_GT(longBox->GetSize().y, shortSize.y);
  EXPECT_TRUE(label.GetLabel().Contains("\n"));
  DestroyBox(longBox);

  // Line breaks in the message itself are kept: three lines must be taller than two character
  // heights.
  MessageBoxDlg *lines = NewBox("first\nsecond\nthird", false);
  EXPECT_GT(Child(*lines, "ID_LBL_CAPTION").GetSize().y,
            2 * Child(*lines, "ID_LBL_CAPTION").GetCharHeight());
  DestroyBox(lines);
}

TEST_F(MessageBoxDlgTest, RefusesAMissingParent)
{
  // The constructor throws, so no box comes into being and there is nothing to destroy.
  EXPECT_THROW(MessageBoxDlg(nullptr, "h", "m", true), std::invalid_argument);
}

}  // namespace
