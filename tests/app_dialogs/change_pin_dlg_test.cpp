/*
 * Drives the PIN change dialog inside its modal loop, for the User and the SO role, and checks
 * what it refuses, what it hands out and how it ends. The usual path is that Make builds the
 * dialog, ShowAndDo runs a lambda while it is shown, and Enter and Click act on its controls. What
 * depends on the open dialog, such as the focus, is captured in the lambda, while the status and
 * the PINs are read afterwards. The object outlives its loop, so some tests show the same dialog
 * again to check a second attempt.
 */
#include "app/dialogs/change_pin_dlg.h"

#include "dialog_test_support.h"
#include "memory_scan.h"
#include "token/random_pin.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace {

using namespace dialogtest;

// How the focused field must look after a refusal. FocusOnly goes with an empty field, where there
// is nothing to select; Selected lets the next key replace the whole text, and CaretAtEnd lets the
// user add to a text that is too short.
enum class FieldState { FocusOnly, Selected, CaretAtEnd };

// The dialogs are children of the fixture's frame. They are locals of the test bodies, so they are
// gone before TearDown destroys that frame.
class ChangePinDlgTest : public DialogTest {
 protected:
  // Role 0 is the User and 1 the SO. With `ask` false the row for the current PIN is hidden and
  // `supplied` takes its place.
  std::unique_ptr<ChangePinDlg> Make(std::int32_t role, bool ask, wxString supplied = {},
                                     std::int32_t minLength = 4)
  {
    // The two 16s are the maximum lengths, first of the new PIN and then of the current one.
    // FieldsTakeAtMostTheirMaximum tells them apart by passing 10 and 8.
    return std::make_unique<ChangePinDlg>(parent, ChangePinDlg::kWindowId, ChangePinDlg::kWindowName,
                                          "MY TOKEN", role, minLength, 16, 16, ask, supplied);
  }
  static void Enter(ChangePinDlg &dlg, const wxString &current, const wxString &fresh,
                    const wxString &copy)
  {
    // Type appends to what a field already holds. Showing the dialog again empties the fields, so
    // one call for each show gives exactly these texts.
    Type(Field(dlg, "ID_TXT_CURRENT_PIN"), current);
    Type(Field(dlg, "ID_TXT_NEW_PIN"), fresh);
    Type(Field(dlg, "ID_TXT_NEW_PIN_COPY"), copy);
  }
};

// One refused entry. `focused` names both the control that must have the focus and the field whose
// selection and caret are read.
struct CheckCase {
  const char *what;
  std::int32_t role;
  const char *current;
  const char *fresh;
  const char *copy;
  const char *status;
  const char *focused;
  FieldState state;
};

TEST_F(ChangePinDlgTest, RefusedEntriesShowTheirTextAndMoveTheFocus)
{
  // The rows also fix the order of the checks: current PIN empty, new PIN equal to it or empty,
  // length, characters, confirmation. "12" against "12" is short as well, yet the user is asked
  // for a new PIN; "5 6" has three characters and a blank, and gets the length text.
  const CheckCase cases[] = {
      {"all empty", 0, "", "", "", "Please input the current User PIN.", "ID_TXT_CURRENT_PIN",
       FieldState::FocusOnly},
      {"current empty, rest valid", 0, "", "5678", "5678", "Please input the current User PIN.",
       "ID_TXT_CURRENT_PIN", FieldState::FocusOnly},
      {"new equals current, even when short", 0, "12", "12", "", "Please input a new User PIN.",
       "ID_TXT_NEW_PIN", FieldState::Selected},
      {"new empty", 0, "1234", "", "5678", "Please input a new User PIN.", "ID_TXT_NEW_PIN",
       FieldState::FocusOnly},
      {"too short", 0, "1234", "567", "567", "User PIN must be at least 4 characters long.",
       "ID_TXT_NEW_PIN", FieldState::CaretAtEnd},
      {"short with a blank: length first", 0, "1234", "5 6", "5 6",
       "User PIN must be at least 4 characters long.", "ID_TXT_NEW_PIN", FieldState::CaretAtEnd},
      {"blank inside", 0, "1234", "56 78", "56 78", "Please input a valid User PIN value.",
       "ID_TXT_NEW_PIN", FieldState::Selected},
      {"above 0x7F", 0, "1234", "5678\xC3\xA9", "5678\xC3\xA9",
       "Please input a valid User PIN value.", "ID_TXT_NEW_PIN", FieldState::Selected},
      {"confirmation empty", 0, "1234", "5678", "", "Please verify the new User PIN.",
       "ID_TXT_NEW_PIN_COPY", FieldState::FocusOnly},
      {"confirmation differs in case", 0, "1234", "abcd", "ABCD",
       "Failed to verify the new User PIN.", "ID_TXT_NEW_PIN_COPY", FieldState::Selected},
      {"SO: current empty", 1, "", "", "", "Please input the current SO PIN.",
       "ID_TXT_CURRENT_PIN", FieldState::FocusOnly},
      {"SO: new equals current", 1, "87654321", "87654321", "87654321",
       "Please input a new SO PIN.", "ID_TXT_NEW_PIN", FieldState::Selected},
      {"SO: too short", 1, "87654321", "12", "12", "SO PIN must be at least 4 characters long.",
       "ID_TXT_NEW_PIN", FieldState::CaretAtEnd},
      {"SO: invalid", 1, "87654321", "1234\t", "1234\t", "Please input a valid SO PIN value.",
       "ID_TXT_NEW_PIN", FieldState::Selected},
      {"SO: confirmation empty", 1, "87654321", "1234", "", "Please verify the new SO PIN.",
       "ID_TXT_NEW_PIN_COPY", FieldState::FocusOnly},
      {"SO: confirmation differs", 1, "87654321", "1234", "1235",
       "Failed to verify the new SO PIN.", "ID_TXT_NEW_PIN_COPY", FieldState::Selected},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.what);
    // A new dialog for each row, so that a status or focus left by the previous row cannot satisfy
    // this one.
    auto dlg = Make(c.role, true);
    wxString focused;
    bool selected = false;
    bool caretAtEnd = false;
    const int result = ShowAndDo(*dlg, [&] {
      // Read as UTF-8, the bytes C3 A9 become one character above 0x7F rather than two.
      Enter(*dlg, wxString::FromUTF8(c.current), wxString::FromUTF8(c.fresh),
            wxString::FromUTF8(c.copy));
      Click(*dlg, "ID_BTN_LEFT");
      focused = FocusedName(*dlg);
      const wxTextCtrl &field = Field(*dlg, c.focused);
      selected = WholeTextSelected(field);
      caretAtEnd = CaretAtEnd(field);
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_EQ(StatusOf(*dlg), c.status);
    EXPECT_EQ(focused, c.focused);
    // Compared in both directions: a text that is too short must not be selected, or the next key
    // would erase it.
    EXPECT_EQ(selected, c.state == FieldState::Selected);
    // Checked one way only, because an empty field has its caret at the end too.
    if (c.state == FieldState::CaretAtEnd) {
      EXPECT_TRUE(caretAtEnd);
    }
    // A refused entry empties nothing.
    EXPECT_EQ(Field(*dlg, "ID_TXT_NEW_PIN").GetValue(), wxString::FromUTF8(c.fresh));
    EXPECT_EQ(dlg->GetNewPin(), "");
  }
}

TEST_F(ChangePinDlgTest, AcceptedEntryIsHandedOut)
{
  auto dlg = Make(0, true);
  const int result = ShowAndDo(*dlg, [&] {
    Enter(*dlg, "1234", "5678", "5678");
    Click(*dlg, "ID_BTN_LEFT");
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dlg->GetCurrentPin(), "1234");
  EXPECT_EQ(dlg->GetNewPin(), "5678");
}

// OK reads the three fields into copies of its own: they are wiped at once, whether the
// entry is accepted (the dialog then keeps only what it hands out, until it goes) or not.
TEST_F(ChangePinDlgTest, NoCopyOfTheEnteredPinsIsLeftAfterOk)
{
  if (!testsupport::CanSearchMemory()) GTEST_SKIP() << "memory cannot be searched in this build";
  // The test keeps its PINs with this shift added to each character, so that its own copies do not
  // match the search. The digit 0, 0x30, is held as 0x71.
  constexpr unsigned char kShift = 0x41;
  const auto plain = [&](const std::string &shifted) {
    wxString text;
    for (const char c : shifted) text += wxUniChar(static_cast<unsigned char>(c - kShift));
    return text;
  };
  for (const bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    const std::string current = testsupport::FreshShiftedDigits(8, kShift);
    const std::string fresh = testsupport::FreshShiftedDigits(8, kShift);
    // For the refusal, the confirmation is a separate draw that does not match the new PIN.
    const std::string copy = accepted ? fresh : testsupport::FreshShiftedDigits(8, kShift);
    // Started in the lambda between the typing and the click, and declared before the dialog. It
    // therefore spans the handling of OK and, when the entry is accepted, the destruction of the
    // dialog and the search after it.
    std::optional<testsupport::FreedMemoryKept> kept;
    // Searches with the shifted form and the shift, so the plain PIN is not rebuilt here. An empty
    // result means that nothing was found.
    const auto expectNoCopy = [&] {
      for (const std::string *pin : {&current, &fresh, &copy}) {
        EXPECT_EQ(testsupport::FindInWritableMemory(testsupport::ShiftedWideNeedle(*pin, kShift), kShift), "")
            << (pin == &current ? "current" : pin == &fresh ? "new" : "confirmation") << " PIN";
      }
    };
    auto dlg = Make(0, true);
    const int result = ShowAndDo(*dlg, [&] {
      {
        // The plain texts exist only inside this block and are wiped before OK is pressed;
        // otherwise a later hit could be the test's own copy.
        wxString texts[] = {plain(current), plain(fresh), plain(copy)};
        Enter(*dlg, texts[0], texts[1], texts[2]);
        for (wxString &text : texts) WipeString(text);
      }
      kept.emplace();
      Click(*dlg, "ID_BTN_LEFT");
      if (!accepted) {
        ASSERT_EQ(StatusOf(*dlg), "Failed to verify the new User PIN.");
        // Searched while the dialog is still open, since a refusal must wipe its copies at once
        // and not when the dialog goes. The right button then ends the loop.
        expectNoCopy();
        Click(*dlg, "ID_BTN_RIGHT");
      }
    });
    EXPECT_EQ(result, accepted ? wxID_OK : wxID_NO);
    // Has to come before the search: until then the dialog still holds the accepted PINs for its
    // caller.
    dlg.reset();
    if (accepted) expectNoCopy();
  }
}

TEST_F(ChangePinDlgTest, DefaultPinCaseHidesTheCurrentRowAndUsesTheSuppliedPin)
{
  auto dlg = Make(0, false, "40971536");
  EXPECT_FALSE(Child(*dlg, "ID_LBL_CURRENT_PIN").IsShown());
  EXPECT_FALSE(Child(*dlg, "ID_TXT_CURRENT_PIN").IsShown());
  EXPECT_FALSE(Child(*dlg, "ID_IMG_CURRENT_PIN_CHECKER").IsShown());
  EXPECT_EQ(Child(*dlg, "ID_LBL_HEADER").GetLabel(),
            "This application detected your token with a default User PIN.\n"
            "To make your token more secure, please change your User PIN now.");
  EXPECT_TRUE(Child(*dlg, "ID_LBL_HEADER").IsShown());

  wxString focusedAtShow;
  int result = ShowAndDo(*dlg, [&] {
    focusedAtShow = FocusedName(*dlg);
    // The new PIN is compared with the supplied one, not with the hidden empty field, so typing
    // 40971536 again is refused.
    Enter(*dlg, "", "40971536", "40971536");
    Click(*dlg, "ID_BTN_LEFT");
  });
  EXPECT_EQ(focusedAtShow, "ID_TXT_NEW_PIN");
  EXPECT_EQ(result, kStillOpen);
  EXPECT_EQ(StatusOf(*dlg), "Please input a new User PIN.");

  // The refused text is gone when the dialog is shown again, so these digits stand alone. The
  // current PIN handed out is the supplied one, although the user typed nothing for it.
  result = ShowAndDo(*dlg, [&] {
    Enter(*dlg, "", "24681357", "24681357");
    Click(*dlg, "ID_BTN_LEFT");
  });
  EXPECT_EQ(result, wxID_OK);
  EXPECT_EQ(dlg->GetCurrentPin(), "40971536");
  EXPECT_EQ(dlg->GetNewPin(), "24681357");
}

TEST_F(ChangePinDlgTest, SoDefaultHeaderNamesTheSoPin)
{
  auto dlg = Make(1, false, "40971536");
  EXPECT_EQ(Child(*dlg, "ID_LBL_HEADER").GetLabel(),
            "This application detected your token with a default SO PIN.\n"
            "To make your token more secure, please change your SO PIN now.");
}

struct RoleCase {
  std::int32_t role;
  const char *title;
  const char *current;
  const char *fresh;
  const char *copy;
};

TEST_F(ChangePinDlgTest, RoleChoosesTitleAndLabels)
{
  // Role 7 is neither User nor SO: its title stops after the prefix, and its labels are those of
  // the User.
  const RoleCase cases[] = {
      {0, "TAVLEN - Change User PIN for \"MY TOKEN\"", "Current User PIN:", "New User PIN:",
       "Verify New User PIN:"},
      {1, "TAVLEN - Change SO PIN for \"MY TOKEN\"", "Current SO PIN:", "New SO PIN:",
       "Verify New SO PIN:"},
      {7, "TAVLEN - ", "Current User PIN:", "New User PIN:", "Verify New User PIN:"},
  };
  for (const RoleCase &c : cases) {
    SCOPED_TRACE(c.role);
    auto dlg = Make(c.role, true);
    EXPECT_EQ(dlg->GetTitle(), c.title);
    EXPECT_EQ(Child(*dlg, "ID_LBL_CURRENT_PIN").GetLabel(), c.current);
    EXPECT_EQ(Child(*dlg, "ID_LBL_NEW_PIN").GetLabel(), c.fresh);
    EXPECT_EQ(Child(*dlg, "ID_LBL_NEW_PIN_COPY").GetLabel(), c.copy);
    EXPECT_TRUE(Child(*dlg, "ID_TXT_CURRENT_PIN").IsShown());
    EXPECT_FALSE(Child(*dlg, "ID_LBL_HEADER").IsShown());
    EXPECT_EQ(dlg->GetId(), ChangePinDlg::kWindowId);
    EXPECT_EQ(dlg->GetName(), ChangePinDlg::kWindowName);
    EXPECT_EQ(StatusOf(*dlg), "");
  }
  // GetErrorText goes by the role it is given, not by the dialog's own. An unknown role and an
  // accepted check both give an empty text.
  auto unknown = Make(7, true);
  EXPECT_EQ(unknown->GetErrorText(7, PIN_CHECK_NEW_EMPTY), "");
  EXPECT_EQ(unknown->GetErrorText(0, PIN_CHECK_ACCEPTED), "");
}

TEST_F(ChangePinDlgTest, RetryKeepsTheStatusWhileTheFieldsAreEmptied)
{
  auto dlg = Make(0, true);
  ASSERT_EQ(ShowAndDo(*dlg,
                      [&] {
                        Enter(*dlg, "1234", "5678", "5678");
                        Click(*dlg, "ID_BTN_LEFT");
                      }),
            wxID_OK);
  // Set between the two loops. The second show must empty the fields without touching this text.
  dlg->SetStatus("Incorrect User PIN. 2 attempts left.");
  wxString values;
  wxString focused;
  ShowAndDo(*dlg, [&] {
    for (const char *name : {"ID_TXT_CURRENT_PIN", "ID_TXT_NEW_PIN", "ID_TXT_NEW_PIN_COPY"})
      values += Field(*dlg, name).GetValue();
    focused = FocusedName(*dlg);
  });
  EXPECT_EQ(values, "");
  EXPECT_EQ(focused, "ID_TXT_CURRENT_PIN");
  EXPECT_EQ(StatusOf(*dlg), "Incorrect User PIN. 2 attempts left.");
}

TEST_F(ChangePinDlgTest, LongStatusFitsInTheDialog)
{
  auto dlg = Make(1, true);
  dlg->SetStatus("Incorrect SO PIN. 2 attempts left.\nToken has been automatically logged out.\n"
                 "A third line that is longer than the room that the buttons leave beside it.");
  const wxWindow &status = Child(*dlg, "ID_LBL_STATUS");
  // The text has two line breaks, so three character heights are the least that shows every line.
  // The two bounds below keep the label inside the client area.
  EXPECT_GE(status.GetSize().y, 3 * status.GetCharHeight());
  EXPECT_LE(status.GetRect().GetBottom(), dlg->GetClientSize().y);
  EXPECT_LE(status.GetRect().GetRight(), dlg->GetClientSize().x);
}

TEST_F(ChangePinDlgTest, CancelAndCloseBoxGiveNoAndAcceptNothing)
{
  auto dlg = Make(0, true);
  EXPECT_EQ(ShowAndDo(*dlg,
                      [&] {
                        // "56" is below the minimum of 4, so OK is refused first and the right
                        // button leaves a dialog that has already judged an entry. What was typed
                        // must still not be handed out.
                        Enter(*dlg, "1234", "56", "56");
                        Click(*dlg, "ID_BTN_LEFT");
                        Click(*dlg, "ID_BTN_RIGHT");
                      }),
            wxID_NO);
  EXPECT_EQ(dlg->GetNewPin(), "");
  EXPECT_EQ(dlg->GetCurrentPin(), "");
  EXPECT_EQ(ShowAndDo(*dlg, [&] { CloseBox(*dlg); }), wxID_NO);
}

TEST_F(ChangePinDlgTest, FieldsTakeAtMostTheirMaximum)
{
  // Built directly because Make fixes both maxima at 16. Of the 20 characters typed into each
  // field, 8 stay in the current PIN and 10 in the new PIN and its confirmation.
  ChangePinDlg dlg(parent, ChangePinDlg::kWindowId, ChangePinDlg::kWindowName, "T", 0, 4, 10, 8,
                   true, "");
  Type(Field(dlg, "ID_TXT_CURRENT_PIN"), wxString('1', 20));
  Type(Field(dlg, "ID_TXT_NEW_PIN"), wxString('2', 20));
  Type(Field(dlg, "ID_TXT_NEW_PIN_COPY"), wxString('3', 20));
  EXPECT_EQ(Field(dlg, "ID_TXT_CURRENT_PIN").GetValue().length(), 8u);
  EXPECT_EQ(Field(dlg, "ID_TXT_NEW_PIN").GetValue().length(), 10u);
  EXPECT_EQ(Field(dlg, "ID_TXT_NEW_PIN_COPY").GetValue().length(), 10u);
  for (const char *name : {"ID_TXT_CURRENT_PIN", "ID_TXT_NEW_PIN", "ID_TXT_NEW_PIN_COPY"})
    EXPECT_TRUE(Field(dlg, name).HasFlag(wxTE_PASSWORD)) << name;
}

TEST_F(ChangePinDlgTest, PollingEndsItWithIgnore)
{
  auto dlg = Make(0, true);
  const int result = ShowAndDo(*dlg, [] {
    EXPECT_TRUE(EndAsPollingDoes(ChangePinDlg::kWindowId, ChangePinDlg::kWindowName));
  });
  // wxID_IGNORE lets a caller tell an ending from outside from the user's own wxID_OK or wxID_NO.
  EXPECT_EQ(result, wxID_IGNORE);
}

}  // namespace
