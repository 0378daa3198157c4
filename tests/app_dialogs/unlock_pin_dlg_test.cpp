/*
 * Fills the three PIN fields of the unlock dialog, clicks, and checks which complaint comes first,
 * where the focus lands and what the getters return. The limits are set after construction and
 * before any typing, since the fields cut their input by them. The same dialog can be shown again
 * after a result, and ShowError prepares that next show by setting the status and, on request,
 * emptying the fields.
 */
#include "app/dialogs/unlock_pin_dlg.h"

#include "dialog_test_support.h"

#include <gtest/gtest.h>

#include <memory>

#include <wx/textctrl.h>

namespace {

using namespace dialogtest;

class UnlockPinDlgTest : public DialogTest {
 protected:
  // Both maximum lengths are 16 here; a test that needs other limits builds its own dialog.
  std::unique_ptr<UnlockPinDlg> Make(std::int32_t minLength = 4)
  {
    auto dlg = std::make_unique<UnlockPinDlg>(parent, UnlockPinDlg::kWindowId,
                                              UnlockPinDlg::kWindowName, "MY TOKEN");
    dlg->SetPinLimits(minLength, 16, 16);
    return dlg;
  }
  // The arguments follow the order new PIN, confirmation, SO PIN, although the dialog checks the
  // SO PIN first.
  static void Enter(UnlockPinDlg &dlg, const wxString &fresh, const wxString &copy,
                    const wxString &so)
  {
    Type(Field(dlg, "ID_TXT_USER_PIN"), fresh);
    Type(Field(dlg, "ID_TXT_USER_PIN_COPY"), copy);
    Type(Field(dlg, "ID_TEXTCTRL3"), so);
  }
  // Joins the fields with bars so that one comparison covers all three; three empty fields give
  // "||".
  static wxString AllFields(const UnlockPinDlg &dlg)
  {
    return Field(dlg, "ID_TXT_USER_PIN").GetValue() + "|" +
           Field(dlg, "ID_TXT_USER_PIN_COPY").GetValue() + "|" + Field(dlg, "ID_TEXTCTRL3").GetValue();
  }
};

struct CheckCase {
  const char *what;
  const char *fresh;
  const char *copy;
  const char *so;
  const char *status;
  // Names the field expected to hold the focus, and also the one whose selection is inspected.
  const char *focused;
};

TEST_F(UnlockPinDlgTest, RefusedEntriesShowTheirTextAndFocusWithoutSelecting)
{
  // The rows pin down the order of the checks: SO PIN present, new PIN present, its length, its
  // characters, confirmation present, confirmation equal. "1 " breaks two rules, but with 2
  // characters against a minimum of 4 the length is reported and not the blank. The bytes C2 80
  // are U+0080, the first character above 0x7F. The confirmation is compared with regard to case,
  // so "abcD" does not confirm "abcd".
  const CheckCase cases[] = {
      {"all empty: the SO PIN first", "", "", "", "Please input the current SO PIN.", "ID_TEXTCTRL3"},
      {"SO PIN empty, rest valid", "5678", "5678", "", "Please input the current SO PIN.",
       "ID_TEXTCTRL3"},
      {"new empty", "", "5678", "8765", "Please input a new User PIN.", "ID_TXT_USER_PIN"},
      {"short with a blank: length first", "1 ", "1 ", "8765",
       "User PIN must be at least 4 characters long.", "ID_TXT_USER_PIN"},
      {"blank", "12 34", "12 34", "8765", "Please input a valid User PIN value.", "ID_TXT_USER_PIN"},
      {"above 0x7F", "1234\xC2\x80", "1234\xC2\x80", "8765", "Please input a valid User PIN value.",
       "ID_TXT_USER_PIN"},
      {"confirmation empty", "1234", "", "8765", "Please verify the new User PIN.",
       "ID_TXT_USER_PIN_COPY"},
      {"confirmation differs in case", "abcd", "abcD", "8765", "Failed to verify the new User PIN.",
       "ID_TXT_USER_PIN_COPY"},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto dlg = Make();
    wxString focused;
    // Starts as true so that EXPECT_FALSE fails if the action never runs.
    bool selected = true;
    const int result = ShowAndDo(*dlg, [&] {
      Enter(*dlg, wxString::FromUTF8(c.fresh), wxString::FromUTF8(c.copy), wxString::FromUTF8(c.so));
      Click(*dlg, "ID_BTN_LEFT");
      focused = FocusedName(*dlg);
      selected = WholeTextSelected(Field(*dlg, c.focused));
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_EQ(StatusOf(*dlg), c.status);
    EXPECT_EQ(focused, c.focused);
    EXPECT_FALSE(selected);
    // A refusal leaves all three entries as typed, so the user can correct one without repeating
    // the others.
    EXPECT_EQ(AllFields(*dlg), wxString::FromUTF8(c.fresh) + "|" + wxString::FromUTF8(c.copy) + "|" +
                                   wxString::FromUTF8(c.so));
    EXPECT_EQ(dlg->GetNewPin(), "");
  }
}

TEST_F(UnlockPinDlgTest, AcceptsAnySoPinThatIsNotEmpty)
{
  // The SO PIN has neither a minimum length nor a character rule here: a single blank passes,
  // while the same blank inside a new User PIN is refused. The new PIN ends in 0x7F, the highest
  // character it may contain.
  for (const char *so : {" ", "x", "SO PIN with \x7F"}) {
    SCOPED_TRACE(so);
    auto dlg = Make();
    const int result = ShowAndDo(*dlg, [&] {
      Enter(*dlg, "1234\x7F", "1234\x7F", so);
      Click(*dlg, "ID_BTN_LEFT");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dlg->GetSoPin(), so);
    EXPECT_EQ(dlg->GetNewPin(), "1234\x7F");
  }
}

TEST_F(UnlockPinDlgTest, ShowErrorWithClearEmptiesTheFieldsForTheNextShow)
{
  auto dlg = Make();
  // An assertion, because the rest depends on an accepted first round that left text in the
  // fields.
  ASSERT_EQ(ShowAndDo(*dlg,
                      [&] {
                        Enter(*dlg, "1234", "1234", "0000");
                        Click(*dlg, "ID_BTN_LEFT");
                      }),
            wxID_OK);
  // Called between two shows; the emptied fields and the message must survive into the next one.
  dlg->ShowError("Incorrect SO PIN. 4 attempts left.", true);
  wxString fields;
  wxString focused;
  ShowAndDo(*dlg, [&] {
    fields = AllFields(*dlg);
    focused = FocusedName(*dlg);
  });
  EXPECT_EQ(fields, "||");
  // The focus goes to the first field although the message concerns the SO PIN, because all three
  // have to be typed again.
  EXPECT_EQ(focused, "ID_TXT_USER_PIN");
  EXPECT_EQ(StatusOf(*dlg), "Incorrect SO PIN. 4 attempts left.");
}

TEST_F(UnlockPinDlgTest, ShowErrorWithoutClearKeepsTheFields)
{
  auto dlg = Make();
  // Typed without showing the dialog. The confirmation does not match on purpose: ShowError keeps
  // the fields as they are and does not check them.
  Enter(*dlg, "1234", "12", "0000");
  dlg->ShowError("Something failed.", false);
  EXPECT_EQ(AllFields(*dlg), "1234|12|0000");
  EXPECT_EQ(StatusOf(*dlg), "Something failed.");
}

TEST_F(UnlockPinDlgTest, LimitsApplyToTheirFields)
{
  UnlockPinDlg dlg(parent, UnlockPinDlg::kWindowId, UnlockPinDlg::kWindowName, "T");
  // The arguments are the minimum, the maximum for the new PIN and its confirmation, and the
  // maximum for the SO PIN. Of 20 characters typed into each field, 8, 8 and 10 remain.
  dlg.SetPinLimits(6, 8, 10);
  Enter(dlg, wxString('1', 20), wxString('2', 20), wxString('3', 20));
  EXPECT_EQ(AllFields(dlg), wxString('1', 8) + "|" + wxString('2', 8) + "|" + wxString('3', 10));
}

TEST_F(UnlockPinDlgTest, IdentityTitleAndHiddenBand)
{
  auto dlg = Make();
  EXPECT_EQ(dlg->GetId(), 0x5555);
  EXPECT_EQ(dlg->GetName(), "GORMIK_UNLOCK_PIN_DLG");
  EXPECT_EQ(dlg->GetTitle(), "TAVLEN - Unlock User PIN for \"MY TOKEN\"");
  EXPECT_FALSE(Child(*dlg, "ID_PANEL1").IsShown());
  EXPECT_TRUE(Child(*dlg, "ID_PANEL2").IsShown());
  EXPECT_EQ(Child(*dlg, "ID_STATICTEXT2").GetLabel(), "SO PIN is required to verify authorization.");
  EXPECT_EQ(StatusOf(*dlg), "");
  // The two label columns are equally wide, so the fields line up.
  EXPECT_EQ(Field(*dlg, "ID_TEXTCTRL3").GetPosition().x, Field(*dlg, "ID_TXT_USER_PIN").GetPosition().x);
}

TEST_F(UnlockPinDlgTest, CancelCloseBoxAndPolling)
{
  auto dlg = Make();
  EXPECT_EQ(ShowAndDo(*dlg, [&] { Click(*dlg, "ID_BTN_RIGHT"); }), wxID_NO);
  EXPECT_EQ(ShowAndDo(*dlg, [&] { CloseBox(*dlg); }), wxID_NO);
  const int polled = ShowAndDo(*dlg, [] {
    EXPECT_TRUE(EndAsPollingDoes(UnlockPinDlg::kWindowId, UnlockPinDlg::kWindowName));
  });
  EXPECT_EQ(polled, wxID_IGNORE);
  // None of the three ways out hands a PIN to the caller.
  EXPECT_EQ(dlg->GetSoPin(), "");
  EXPECT_EQ(dlg->GetNewPin(), "");
}

}  // namespace
