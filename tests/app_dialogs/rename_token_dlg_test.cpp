/*
 * Drives the rename dialog by typing a label and clicking, then compares the modal result, the
 * status text, the focus and the label handed out. Refused entries keep the dialog open with a
 * message and leave GetNewLabel() empty, while accepted ones end it with wxID_OK and return the
 * text exactly as typed. The rest covers the filled-in current label, the length limit of the new
 * one, and the ways to leave without renaming.
 */
#include "app/dialogs/rename_token_dlg.h"

#include "dialog_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include <wx/textctrl.h>

namespace {

using namespace dialogtest;

// FocusOnly belongs to the empty field: there is nothing to select, and the caret at position 0 is
// also at the end. The caret check therefore expects the same for it as for CaretAtEnd.
enum class FieldState { FocusOnly, Selected, CaretAtEnd };

class RenameTokenDlgTest : public DialogTest {
 protected:
  std::unique_ptr<RenameTokenDlg> Make(const wxString &current)
  {
    return std::make_unique<RenameTokenDlg>(parent, RenameTokenDlg::kWindowId,
                                            RenameTokenDlg::kWindowName, current);
  }
};

struct CheckCase {
  const char *what;
  const char *current;
  const char *typed;
  const char *status;
  FieldState state;
};

TEST_F(RenameTokenDlgTest, RefusedLabelsShowTheirText)
{
  // The rows fix the order of the checks. " OLD" against " OLD" is reported as unchanged although
  // it has a blank, so the comparison comes before the blank check. "OLD " against "OLD" counts as
  // different, so the comparison does not trim. One outer blank gives the singular text, two or
  // more the plural, and three blanks alone do not count as empty. The bytes C4 80 are U+0100, the
  // first character above 0xFF.
  const CheckCase cases[] = {
      {"empty", "OLD", "", "Please enter a valid token label.", FieldState::FocusOnly},
      {"same as the current label", "OLD", "OLD", "Please enter a new token label.",
       FieldState::Selected},
      {"same, both with a leading blank", " OLD", " OLD", "Please enter a new token label.",
       FieldState::Selected},
      {"equal only after trimming", "OLD", "OLD ", "Token label should not contain a white-space.",
       FieldState::CaretAtEnd},
      {"one leading blank", "OLD", " NEW", "Token label should not contain a white-space.",
       FieldState::CaretAtEnd},
      {"two trailing blanks", "OLD", "NEW  ", "Token label should not contain white-spaces.",
       FieldState::CaretAtEnd},
      {"three blanks", "OLD", "   ", "Token label should not contain white-spaces.",
       FieldState::CaretAtEnd},
      {"above 0xFF", "OLD", "NEW\xC4\x80", "Please enter a valid token label.", FieldState::Selected},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto dlg = Make(c.current);
    wxString focused;
    bool selected = false;
    bool caretAtEnd = false;
    // Focus, selection and caret are read inside the action, while the dialog is still up and the
    // refusal has just set them.
    const int result = ShowAndDo(*dlg, [&] {
      Type(Field(*dlg, "ID_TXT_NEW_LABEL"), wxString::FromUTF8(c.typed));
      Click(*dlg, "ID_BTN_LEFT");
      focused = FocusedName(*dlg);
      selected = WholeTextSelected(Field(*dlg, "ID_TXT_NEW_LABEL"));
      caretAtEnd = CaretAtEnd(Field(*dlg, "ID_TXT_NEW_LABEL"));
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_EQ(StatusOf(*dlg), c.status);
    EXPECT_EQ(focused, "ID_TXT_NEW_LABEL");
    EXPECT_EQ(selected, c.state == FieldState::Selected);
    EXPECT_EQ(caretAtEnd, c.state != FieldState::Selected);
    // A refused text must not reach the caller through the getter.
    EXPECT_EQ(dlg->GetNewLabel(), "");
  }
}

TEST_F(RenameTokenDlgTest, AcceptedLabelsAreHandedOutUnchanged)
{
  struct Accepted {
    const char *current;
    const char *typed;
  };
  // Blanks inside a label are allowed, unlike leading or trailing ones. The last row ends in
  // U+00FF, the highest character accepted, one below the U+0100 refused above.
  const Accepted cases[] = {
      {"OLD", "NEW LABEL"},
      {"OLD", "old"},                        // another case is another label
      {"", "FIRST"},
      {"OLD", "caf\xC3\xA9 \xC3\xBF"},       // up to 0xFF
  };
  for (const Accepted &c : cases) {
    SCOPED_TRACE(c.typed);
    auto dlg = Make(wxString::FromUTF8(c.current));
    const int result = ShowAndDo(*dlg, [&] {
      Type(Field(*dlg, "ID_TXT_NEW_LABEL"), wxString::FromUTF8(c.typed));
      Click(*dlg, "ID_BTN_LEFT");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dlg->GetNewLabel(), wxString::FromUTF8(c.typed));
  }
}

TEST_F(RenameTokenDlgTest, ShowFillsTheReadOnlyCurrentLabel)
{
  auto dlg = Make("MY TOKEN");
  EXPECT_EQ(dlg->GetTitle(), "TAVLEN - Rename Token");
  EXPECT_EQ(dlg->GetId(), 0x444);
  EXPECT_EQ(dlg->GetName(), "GORMIK_RENAME_TOKEN_DLG");
  EXPECT_EQ(StatusOf(*dlg), "");
  wxString shown;
  wxString focused;
  ShowAndDo(*dlg, [&] {
    shown = Field(*dlg, "ID_TXT_CURRENT_LABEL").GetValue();
    focused = FocusedName(*dlg);
  });
  EXPECT_EQ(shown, "MY TOKEN");
  EXPECT_EQ(focused, "ID_TXT_NEW_LABEL");
  EXPECT_FALSE(Field(*dlg, "ID_TXT_CURRENT_LABEL").IsEditable());
  EXPECT_FALSE(Field(*dlg, "ID_TXT_NEW_LABEL").HasFlag(wxTE_PASSWORD));
}

TEST_F(RenameTokenDlgTest, NewLabelFieldRefusesA33rdCharacter)
{
  auto dlg = Make("OLD");
  // 33 letters go in and 32 stay: the field itself drops the surplus, without a click or a
  // message.
  Type(Field(*dlg, "ID_TXT_NEW_LABEL"), wxString('L', 33));
  EXPECT_EQ(Field(*dlg, "ID_TXT_NEW_LABEL").GetValue(), wxString('L', 32));
}

TEST_F(RenameTokenDlgTest, CancelCloseBoxAndPolling)
{
  // One dialog object is shown three times, so leaving it must not make it unusable for the next
  // show.
  auto dlg = Make("OLD");
  EXPECT_EQ(ShowAndDo(*dlg,
                      [&] {
                        // Typed before cancelling, so that the empty getter afterwards proves the
                        // text was discarded and not merely absent.
                        Type(Field(*dlg, "ID_TXT_NEW_LABEL"), "NEW");
                        Click(*dlg, "ID_BTN_RIGHT");
                      }),
            wxID_NO);
  EXPECT_EQ(dlg->GetNewLabel(), "");
  EXPECT_EQ(ShowAndDo(*dlg, [&] { CloseBox(*dlg); }), wxID_NO);
  const int polled = ShowAndDo(*dlg, [] {
    EXPECT_TRUE(EndAsPollingDoes(RenameTokenDlg::kWindowId, RenameTokenDlg::kWindowName));
  });
  EXPECT_EQ(polled, wxID_IGNORE);
}

}  // namespace
