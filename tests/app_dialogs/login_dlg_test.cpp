/*
 * Tests the dialog that asks for a PIN or password in a single field. Its id and name together
 * choose the header, the caption and the text for empty input, and its last argument limits the
 * field's length. The tests type and click inside ShowAndDo, then read the result, the status and
 * the PIN from the dialog, which outlives its modal loop. Some show the same dialog twice to check
 * what carries over.
 */
#include "app/dialogs/login_dlg.h"

#include "dialog_test_support.h"

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/textctrl.h>

namespace {

using namespace dialogtest;

class LogInDlgTest : public DialogTest {};

// The texts one pair of id and name should give; emptyText is the status after OK on an empty
// field.
struct ModeCase {
  wxWindowID id;
  const char *name;
  const char *header;
  const char *caption;
  const char *emptyText;
};

// The first three rows are matching pairs. The last three, two mixed pairs and an id that belongs
// to no mode, fall back to the plain "Login" header without a text for empty input.
TEST_F(LogInDlgTest, IdAndNameTogetherChooseTheMode)
{
  const ModeCase cases[] = {
      {0x1111, "GORMIK_LOGIN_DLG", "Enter User PIN for \"MY TOKEN\".", "TAVLEN - Login",
       "Please input the User PIN."},
      {0x1122, "GORMIK_SO_VERIFICATION_DLG_NAME",
       "Re-initializing this token will permanently remove all the information currently saved "
       "in the token.\nIf you would like to continue, please enter SO PIN for the token.",
       "TAVLEN - Re-initialize \"MY TOKEN\"", "Please input the SO PIN."},
      {0x1133, "GORMIK_CERTIFICATE_PASSWORD_VERIFICATION_DLG_NAME",
       "P12/PFX Password Required\nPlease enter the password used to protect the certificate.",
       "TAVLEN", "Please input the password."},
      // One of the two matching is not enough.
      {0x1111, "GORMIK_SO_VERIFICATION_DLG_NAME", "Login", "TAVLEN", ""},
      {0x1122, "GORMIK_LOGIN_DLG", "Login", "TAVLEN", ""},
      {0x4242, "GORMIK_LOGIN_DLG", "Login", "TAVLEN", ""},
  };
  for (const ModeCase &mode : cases) {
    SCOPED_TRACE(mode.name);
    // Lives on the stack for one row, so it is gone before TearDown destroys its parent.
    LogInDlg dlg(parent, mode.id, mode.name, "MY TOKEN", 16);
    EXPECT_EQ(dlg.GetId(), mode.id);
    EXPECT_EQ(dlg.GetName(), mode.name);
    EXPECT_EQ(Child(dlg, "ID_LBL_HEADER").GetLabel(), mode.header);
    EXPECT_EQ(dlg.GetTitle(), mode.caption);
    EXPECT_EQ(dlg.GetEmptyInputText(), mode.emptyText);
    EXPECT_EQ(StatusOf(dlg), "");

    const int result = ShowAndDo(dlg, [&] { Click(dlg, "ID_BTN_LEFT"); });
    // Empty input is refused in the fallback rows too, where the status stays blank and only the
    // open dialog shows the refusal.
    EXPECT_EQ(result, kStillOpen);
    EXPECT_EQ(StatusOf(dlg), mode.emptyText);
    EXPECT_EQ(dlg.GetPin(), "");
  }
}

TEST_F(LogInDlgTest, EmptyInputKeepsTheFieldFocused)
{
  LogInDlg dlg(parent, LogInDlg::kUserPinId, LogInDlg::kUserPinName, "T", 16);
  wxString focused;
  ShowAndDo(dlg, [&] {
    Click(dlg, "ID_BTN_LEFT");
    // Click moved the focus to the button, so finding the field here shows that the dialog took it
    // back.
    focused = FocusedName(dlg);
  });
  EXPECT_EQ(focused, "ID_TXT_PIN");
}

// Nothing is trimmed: a single blank counts as input, and " 1234 " keeps both of its blanks.
TEST_F(LogInDlgTest, InputIsReturnedExactlyAsTyped)
{
  for (const char *typed : {" ", " 1234 ", "AbC!"}) {
    SCOPED_TRACE(typed);
    LogInDlg dlg(parent, LogInDlg::kUserPinId, LogInDlg::kUserPinName, "T", 16);
    const int result = ShowAndDo(dlg, [&] {
      Type(Field(dlg, "ID_TXT_PIN"), typed);
      Click(dlg, "ID_BTN_LEFT");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dlg.GetPin(), typed);
  }
}

TEST_F(LogInDlgTest, FieldTakesAtMostTheGivenLength)
{
  for (int maxLength : {16, 8, 100}) {
    SCOPED_TRACE(maxLength);
    LogInDlg dlg(parent, LogInDlg::kPasswordId, LogInDlg::kPasswordName, "", maxLength);
    wxTextCtrl &field = Field(dlg, "ID_TXT_PIN");
    EXPECT_TRUE(field.HasFlag(wxTE_PASSWORD));
    // Three characters too many: with a limit of 16, 19 are typed and the last 3 refused. The
    // limit of 100 shows that the field follows the argument and has no smaller cap of its own.
    Type(field, wxString('7', maxLength + 3));
    EXPECT_EQ(field.GetValue(), wxString('7', maxLength));
  }
}

// Shows one dialog twice, as after a failed login: the first show accepts "1111", and the second
// must start with an empty field.
TEST_F(LogInDlgTest, RetryShowsAnEmptyFocusedFieldUnderTheFailureText)
{
  LogInDlg dlg(parent, LogInDlg::kUserPinId, LogInDlg::kUserPinName, "T", 16);
  ASSERT_EQ(ShowAndDo(dlg,
                      [&] {
                        Type(Field(dlg, "ID_TXT_PIN"), "1111");
                        Click(dlg, "ID_BTN_LEFT");
                      }),
            wxID_OK);
  // Set between the two shows; showing the dialog again must not clear it.
  dlg.SetStatus("Incorrect User PIN. 3 attempts left.");
  // A start value other than "", so the check below cannot pass if the actions never ran.
  wxString value = "unset";
  wxString focused;
  ShowAndDo(dlg, [&] {
    value = Field(dlg, "ID_TXT_PIN").GetValue();
    focused = FocusedName(dlg);
  });
  EXPECT_EQ(value, "");
  EXPECT_EQ(focused, "ID_TXT_PIN");
  EXPECT_EQ(StatusOf(dlg), "Incorrect User PIN. 3 attempts left.");
  EXPECT_EQ(dlg.GetDefaultItem(), static_cast<wxWindow *>(&Button(dlg, "ID_BTN_LEFT")));
  // The earlier accepted PIN stays until another is accepted.
  EXPECT_EQ(dlg.GetPin(), "1111");
}

// The typed "1234" is not kept, as only OK accepts input. The second show leaves by the close box
// with the same result.
TEST_F(LogInDlgTest, CancelAndCloseBoxGiveNo)
{
  LogInDlg dlg(parent, LogInDlg::kUserPinId, LogInDlg::kUserPinName, "T", 16);
  EXPECT_EQ(ShowAndDo(dlg,
                      [&] {
                        Type(Field(dlg, "ID_TXT_PIN"), "1234");
                        Click(dlg, "ID_BTN_RIGHT");
                      }),
            wxID_NO);
  EXPECT_EQ(dlg.GetPin(), "");
  EXPECT_EQ(ShowAndDo(dlg, [&] { CloseBox(dlg); }), wxID_NO);
  // Closing may only end the loop. The dialog is a local variable, and a scheduled deletion would
  // destroy it a second time.
  EXPECT_FALSE(dlg.IsBeingDeleted());
}

// The search needs the dialog to be modal, so it runs as the action; a match ends the loop before
// ShowAndDo could give kStillOpen.
TEST_F(LogInDlgTest, PollingFindsItByIdAndNameAndEndsItWithIgnore)
{
  LogInDlg dlg(parent, LogInDlg::kSoPinId, LogInDlg::kSoPinName, "T", 8);
  const int result = ShowAndDo(dlg, [] {
    EXPECT_TRUE(EndAsPollingDoes(LogInDlg::kSoPinId, LogInDlg::kSoPinName));
  });
  EXPECT_EQ(result, wxID_IGNORE);
}

}  // namespace
