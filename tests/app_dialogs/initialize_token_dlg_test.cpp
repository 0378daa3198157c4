/*
 * Checks the token initialisation dialog: which PIN page it keeps for each role, which PINs it
 * hands out, which entries and settings it refuses, and how it ends. The settings decide the path,
 * so Policy, Digits and With build them, Make passes them to the dialog, and the test then acts
 * inside ShowAndDo. Questions the dialog asks go to a function that Make installs, which records
 * them in `asked` and replies with `answer`. The last test searches the writable memory of the
 * process for the SO PIN once the dialog has been destroyed.
 */
#include "app/dialogs/initialize_token_dlg.h"

#include "dialog_test_support.h"
#include "memory_scan.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <memory>
#include <set>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/notebook.h>
#include <wx/statbmp.h>
#include <wx/textctrl.h>

namespace {

using namespace dialogtest;

// Gives usable settings unless a test passes something else. The type is a plain int so that
// unknown ones such as 5 or 7 can be passed. The error limit of 8 lies within the accepted 1 to
// 15, and the eight digits of the default value just fit the default maximum.
PinSettings Policy(int type, wxString value = "40971536", int minLength = 4, int maxLength = 8)
{
  PinSettings s;
  s.pinType = type;
  s.errorLimit = 8;
  s.defaultValue = value;
  s.minLength = minLength;
  s.maxLength = maxLength;
  s.useNumbers = s.useUppercase = s.useLowercase = s.useSymbols = true;
  return s;
}

// Settings for a random PIN of digits alone. A random PIN takes the maximum length, so `length` is
// its exact length; with 11 there are more places than digits, and the dialog refuses the
// settings.
PinSettings Digits(int length)
{
  PinSettings s = Policy(PinTypeRandomlyGenerated, "", 1, length);
  s.useUppercase = s.useLowercase = s.useSymbols = false;
  return s;
}

// SetValue changes the box without sending an event, so the event is made and sent by hand. The
// box is set first, so that a handler finds the same state in the box and in the event.
void Tick(wxDialog &dialog, const char *name, bool checked)
{
  auto *box = dynamic_cast<wxCheckBox *>(&Child(dialog, name));
  ASSERT_NE(box, nullptr) << name;
  box->SetValue(checked);
  wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
  event.SetEventObject(box);
  event.SetInt(checked ? 1 : 0);
  box->ProcessWindowEvent(event);
}

bool IsChecked(const wxDialog &dialog, const char *name)
{
  // A cast to a reference throws when the control is of another type, and Child throws when the
  // name is unknown, so a mistaken name cannot pass for an unchecked box.
  return dynamic_cast<wxCheckBox &>(Child(dialog, name)).GetValue();
}

const wxNotebook &Notebook(const wxDialog &dialog, const char *name)
{
  return dynamic_cast<wxNotebook &>(Child(dialog, name));
}

// Lets the tests decide the reply to a question and see afterwards what was asked. The dialogs
// that refer to this fixture are locals of the test bodies, so they do not outlive it.
class InitializeTokenDlgTest : public DialogTest {
 protected:
  std::unique_ptr<InitializeTokenDlg> Make(const PinSettings &user, const PinSettings &so,
                                           wxWindowID id = InitializeTokenDlg::kInitializeId,
                                           const wxString &name = InitializeTokenDlg::kInitializeName)
  {
    auto dlg = std::make_unique<InitializeTokenDlg>(parent, id, name, "Tarvonic Reader 0",
                                                    "MY TOKEN", user, so);
    // `answer` is read when the question comes, not when the dialog is made, so a test may change
    // it at any time before the click.
    dlg->SetConfirmationAsker([this](const wxString &text, const wxString &caption) {
      asked.push_back(caption + "|" + text);
      return answer;
    });
    return dlg;
  }

  // Each entry is the caption, a bar and the text, so one comparison covers both.
  std::vector<wxString> asked;
  // Declining is the default, so a test that expects no question also agrees to nothing.
  int answer = wxNO;
};

struct KindCase {
  const char *what;
  PinSettings user;
  PinSettings so;
  const char *userPage;
  const char *soPage;
};

TEST_F(InitializeTokenDlgTest, EachPinKindKeepsItsOwnPageAndGivesItsPin)
{
  // Between them the rows give each role each of the three kinds. The last row also puts the User
  // minimum and maximum both at 16, the upper bound.
  const KindCase cases[] = {
      {"default and manual", Policy(PinTypeDefaultValue, "11223344"), Policy(PinTypeManualInput, "", 6, 10),
       "User PIN - Default Value", "SO PIN - Manual Input"},
      {"manual and random", Policy(PinTypeManualInput, "", 4, 8), Policy(PinTypeRandomlyGenerated, "", 4, 12),
       "User PIN - Manual Input", "SO PIN - Randomly Generated"},
      {"random and default", Policy(PinTypeRandomlyGenerated, "", 4, 6), Policy(PinTypeDefaultValue, "ABCDEFGH"),
       "User PIN - Randomly Generated", "SO PIN - Default Value"},
      {"16, the module's largest", Policy(PinTypeDefaultValue, "0123456789abcdef", 16, 16),
       Policy(PinTypeRandomlyGenerated, "", 4, 16), "User PIN - Default Value", "SO PIN - Randomly Generated"},
  };
  for (const KindCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto dlg = Make(c.user, c.so);
    const wxNotebook &user = Notebook(*dlg, "ID_NB_USER_PIN");
    const wxNotebook &so = Notebook(*dlg, "ID_NB_SO_PIN");
    // Exactly one page must be left before its title can be read at index 0.
    ASSERT_EQ(user.GetPageCount(), 1u);
    ASSERT_EQ(so.GetPageCount(), 1u);
    EXPECT_EQ(user.GetPageText(0), c.userPage);
    EXPECT_EQ(so.GetPageText(0), c.soPage);
    EXPECT_TRUE(Button(*dlg, "ID_BTN_LEFT").IsEnabled());

    wxString expectedUser;
    wxString expectedSo;
    const int result = ShowAndDo(*dlg, [&] {
      // One body serves both roles because the role is part of the control names: "SO" gives
      // ID_TXT_MANUAL_SO_PIN and ID_TXT_MANUAL_SO_PIN_COPY.
      for (const auto &[settings, role] : {std::make_pair(&c.user, "USER"), std::make_pair(&c.so, "SO")}) {
        wxString &expected = std::string(role) == "USER" ? expectedUser : expectedSo;
        const std::string prefix = std::string("ID_TXT_");
        if (settings->pinType == PinTypeManualInput) {
          // Each typed PIN is exactly as long as the minimum in its row, 4 for the User and 6 for
          // the SO, so the lower bound itself must be accepted.
          expected = std::string(role) == "USER" ? "1234" : "654321";
          Type(Field(*dlg, (prefix + "MANUAL_" + role + "_PIN").c_str()), expected);
          Type(Field(*dlg, (prefix + "MANUAL_" + role + "_PIN_COPY").c_str()), expected);
        } else if (settings->pinType == PinTypeRandomlyGenerated) {
          // A random PIN cannot be known beforehand, so the field's text is taken as the expected
          // value: the dialog must hand out the very PIN it showed.
          expected = Field(*dlg, (prefix + "RANDOM_" + role + "_PIN").c_str()).GetValue();
        } else {
          expected = settings->defaultValue;
          EXPECT_EQ(Field(*dlg, (prefix + "DEFAULT_" + role + "_PIN").c_str()).GetValue(), expected);
        }
      }
      Click(*dlg, "ID_BTN_LEFT");
    });
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(dlg->GetUserPin(), expectedUser);
    EXPECT_EQ(dlg->GetSoPin(), expectedSo);
    EXPECT_TRUE(dlg->IsClearCardEnabled());
    // A random PIN always has the configured maximum length.
    if (c.user.pinType == PinTypeRandomlyGenerated) {
      EXPECT_EQ(static_cast<int>(dlg->GetUserPin().length()), c.user.maxLength);
    }
    if (c.so.pinType == PinTypeRandomlyGenerated) {
      EXPECT_EQ(static_cast<int>(dlg->GetSoPin().length()), c.so.maxLength);
    }
  }
}

// One refused entry of both roles. `focused` is the PIN field when the PIN itself is refused, and
// the copy field when only the verification is.
struct ManualCase {
  const char *what;
  const char *userPin;
  const char *userCopy;
  const char *soPin;
  const char *soCopy;
  const char *status;
  const char *focused;
};

TEST_F(InitializeTokenDlgTest, ManualPinsAreRefusedWithTheirRoleTextAndFocus)
{
  // In each row only one role's entry is wrong and the other role's is valid, so the text and the
  // focus can come from no other check.
  const ManualCase cases[] = {
      {"user empty", "", "", "654321", "654321", "Please input a User PIN.", "ID_TXT_MANUAL_USER_PIN"},
      {"user too short", "12", "12", "654321", "654321", "User PIN must be at least 4 characters long.",
       "ID_TXT_MANUAL_USER_PIN"},
      {"user blank inside", "12 34", "12 34", "654321", "654321", "Please input a valid User PIN value.",
       "ID_TXT_MANUAL_USER_PIN"},
      {"user not verified", "1234", "", "654321", "654321", "Please verify the User PIN.",
       "ID_TXT_MANUAL_USER_PIN_COPY"},
      {"user differs", "1234", "1235", "654321", "654321", "Failed to verify the User PIN.",
       "ID_TXT_MANUAL_USER_PIN_COPY"},
      // The SO minimum is 6, even where the User minimum is 4.
      {"so too short", "1234", "1234", "54321", "54321", "SO PIN must be at least 6 characters long.",
       "ID_TXT_MANUAL_SO_PIN"},
      {"so empty", "1234", "1234", "", "", "Please input an SO PIN.", "ID_TXT_MANUAL_SO_PIN"},
      {"so blank", "1234", "1234", "654 321", "654 321", "Please input a valid SO PIN value.",
       "ID_TXT_MANUAL_SO_PIN"},
      {"so not verified", "1234", "1234", "654321", "", "Please verify the SO PIN.", "ID_TXT_MANUAL_SO_PIN_COPY"},
      {"so differs", "1234", "1234", "654321", "654320", "Failed to verify the SO PIN.",
       "ID_TXT_MANUAL_SO_PIN_COPY"},
  };
  for (const ManualCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto dlg = Make(Policy(PinTypeManualInput, "", 4, 8), Policy(PinTypeManualInput, "", 6, 8));
    wxString focused;
    const int result = ShowAndDo(*dlg, [&] {
      Type(Field(*dlg, "ID_TXT_MANUAL_USER_PIN"), c.userPin);
      Type(Field(*dlg, "ID_TXT_MANUAL_USER_PIN_COPY"), c.userCopy);
      Type(Field(*dlg, "ID_TXT_MANUAL_SO_PIN"), c.soPin);
      Type(Field(*dlg, "ID_TXT_MANUAL_SO_PIN_COPY"), c.soCopy);
      Click(*dlg, "ID_BTN_LEFT");
      focused = FocusedName(*dlg);
    });
    EXPECT_EQ(result, kStillOpen);
    EXPECT_EQ(StatusOf(*dlg), c.status);
    EXPECT_EQ(focused, c.focused);
    // Neither PIN is handed out, not even the one whose entry was valid.
    EXPECT_EQ(dlg->GetUserPin(), "");
    EXPECT_EQ(dlg->GetSoPin(), "");
  }
}

TEST_F(InitializeTokenDlgTest, ManualFieldsTakeTheConfiguredMaximum)
{
  auto dlg = Make(Policy(PinTypeManualInput, "", 4, 5), Policy(PinTypeManualInput, "", 4, 12));
  const int result = ShowAndDo(*dlg, [&] {
    // Nine characters leave 12345 in a field of 5, and the sixteen below leave ABCDEFGHIJKL in a
    // field of 12. PIN and copy are cut at the same place, so they still match and OK accepts
    // them.
    Type(Field(*dlg, "ID_TXT_MANUAL_USER_PIN"), "123456789");
    Type(Field(*dlg, "ID_TXT_MANUAL_USER_PIN_COPY"), "123456789");
    Type(Field(*dlg, "ID_TXT_MANUAL_SO_PIN"), "ABCDEFGHIJKLMNOP");
    Type(Field(*dlg, "ID_TXT_MANUAL_SO_PIN_COPY"), "ABCDEFGHIJKLMNOP");
    Click(*dlg, "ID_BTN_LEFT");
  });
  ASSERT_EQ(result, wxID_OK);
  EXPECT_EQ(dlg->GetUserPin(), "12345");
  EXPECT_EQ(dlg->GetSoPin(), "ABCDEFGHIJKL");
}

// The toolkit counts AppendText and Remove as the program's changes; marked dirty first,
// they count as the user's, as keys typed into the field do.
void UserTypes(wxTextCtrl &field, const wxString &text)
{
  // Must come before the typing: the text events are sent while it runs, and a mark set afterwards
  // would be too late for them.
  field.MarkDirty();
  Type(field, text);
}

// Empties the field as the user would. ChangeValue would not do, since it sends no text event and
// the indicator would not be brought up to date.
void UserErases(wxTextCtrl &field)
{
  field.MarkDirty();
  field.Remove(0, field.GetLastPosition());
}

TEST_F(InitializeTokenDlgTest, MatchIndicatorsFollowOnlyTheUsersTyping)
{
  auto dlg = Make(Policy(PinTypeManualInput), Policy(PinTypeManualInput));
  wxWindow &indicator = Child(*dlg, "ID_IMG_MANUAL_USER_PIN_CHECKER");
  wxWindow &soIndicator = Child(*dlg, "ID_IMG_MANUAL_SO_PIN_CHECKER");
  wxTextCtrl &pin = Field(*dlg, "ID_TXT_MANUAL_USER_PIN");
  wxTextCtrl &copy = Field(*dlg, "ID_TXT_MANUAL_USER_PIN_COPY");
  // The indicator's state after each step, in order; the whole list is compared once the dialog
  // has closed.
  std::vector<bool> shown;
  ShowAndDo(*dlg, [&] {
    UserTypes(pin, "1234");
    shown.push_back(indicator.IsShown());   // no verification yet
    UserTypes(copy, "9");
    shown.push_back(indicator.IsShown());   // both filled; a mismatch shows it all the same
    // A change the program made: the field reports itself unmodified.
    copy.ChangeValue("");
    // The user's typing left the field marked as modified, so the mark is taken away. ChangeValue
    // sent no event, so one is sent by hand below.
    copy.DiscardEdits();
    wxCommandEvent changed(wxEVT_TEXT, copy.GetId());
    changed.SetEventObject(&copy);
    copy.ProcessWindowEvent(changed);
    shown.push_back(indicator.IsShown());
    UserTypes(copy, "1");
    UserErases(pin);
    shown.push_back(indicator.IsShown());   // the PIN emptied
    UserTypes(pin, "5");
    shown.push_back(indicator.IsShown());
    UserErases(copy);
    shown.push_back(indicator.IsShown());   // the verification emptied
    shown.push_back(soIndicator.IsShown());
  });
  // The steps are: PIN alone; both filled; the program's change, which is ignored; PIN erased;
  // both filled again, 5 against 1; verification erased. The last value is the SO indicator, which
  // typing in the User fields must not show.
  EXPECT_EQ(shown, (std::vector<bool>{false, true, true, false, true, false, false}));
}

TEST_F(InitializeTokenDlgTest, RandomPinsOfTheTwoRolesNeverMeet)
{
  // One digit each: a draw meets the other PIN one time in ten.
  auto dlg = Make(Digits(1), Digits(1));
  std::set<wxString> seen;
  ShowAndDo(*dlg, [&] {
    // Even presses draw the User PIN and odd ones the SO PIN, so each is drawn against a standing
    // PIN of the other role. Left to chance, forty draws would meet about four times.
    for (int press = 0; press < 40; ++press) {
      Click(*dlg, press % 2 ? "ID_BTN_RANDOMIZE_SO_PIN" : "ID_BTN_RANDOMIZE_USER_PIN");
      const wxString user = Field(*dlg, "ID_TXT_RANDOM_USER_PIN").GetValue();
      const wxString so = Field(*dlg, "ID_TXT_RANDOM_SO_PIN").GetValue();
      EXPECT_EQ(user.length(), 1u);
      EXPECT_NE(user, so) << "after press " << press;
      // Only the User PIN is collected. It is drawn anew twenty times, so a set of one or two
      // values would mean that the button does not really draw.
      seen.insert(user);
    }
  });
  // Drawn again each time, not kept.
  EXPECT_GT(seen.size(), 2u);
  // A draw that had to be repeated is not reported to the user.
  EXPECT_EQ(StatusOf(*dlg), "");
}

struct BadSettingsCase {
  const char *what;
  PinSettings user;
  PinSettings so;
  const char *status;
};

// Lets a row of a table change a field for which Policy has no parameter. The settings come by
// value, so the change stays in the returned copy; `change` is a plain function pointer, so its
// lambda cannot capture anything.
PinSettings With(PinSettings s, void (*change)(PinSettings &))
{
  change(s);
  return s;
}

TEST_F(InitializeTokenDlgTest, SettingsThatGiveNoUsablePinDisableOk)
{
  // Several rows lie one step past a limit: 11 digits out of 10, a maximum of 17 against 16, an
  // error limit of 0 against 1, and default values of 3 and 9 characters against a range of 4 to
  // 8. The range of lengths is checked for a random PIN too, although its length comes from the
  // maximum alone. A refused default value gets a sentence of its own, followed by the reason a
  // typed PIN would get.
  const BadSettingsCase cases[] = {
      {"random without a class",
       With(Policy(PinTypeRandomlyGenerated), [](PinSettings &s) {
         s.useNumbers = s.useUppercase = s.useLowercase = s.useSymbols = false;
       }),
       Policy(PinTypeDefaultValue),
       "A random User PIN cannot be generated with the character classes and length in the settings."},
      {"random digits longer than the alphabet", Policy(PinTypeDefaultValue), Digits(11),
       "A random SO PIN cannot be generated with the character classes and length in the settings."},
      {"minimum above maximum", Policy(PinTypeManualInput, "", 8, 6), Policy(PinTypeDefaultValue),
       "The User PIN lengths in the settings must keep 1 <= minimum <= maximum <= 16."},
      {"negative minimum", Policy(PinTypeDefaultValue), Policy(PinTypeRandomlyGenerated, "", -1, 8),
       "The SO PIN lengths in the settings must keep 1 <= minimum <= maximum <= 16."},
      {"maximum past the module's field", Policy(PinTypeRandomlyGenerated, "", 4, 17), Policy(PinTypeDefaultValue),
       "The User PIN lengths in the settings must keep 1 <= minimum <= maximum <= 16."},
      {"error limit 0", With(Policy(PinTypeDefaultValue), [](PinSettings &s) { s.errorLimit = 0; }),
       Policy(PinTypeDefaultValue), "The User PIN error limit in the settings must be from 1 to 15."},
      {"unknown type", Policy(PinTypeDefaultValue), Policy(7), "The SO PIN type in the settings is not valid."},
      {"default value with a blank", Policy(PinTypeDefaultValue, "4097 1536"), Policy(PinTypeDefaultValue),
       "The default User PIN in the settings cannot be used. Please input a valid User PIN value."},
      {"empty default value", Policy(PinTypeDefaultValue), Policy(PinTypeDefaultValue, ""),
       "The default SO PIN in the settings cannot be used. Please input an SO PIN."},
      {"default value shorter than the minimum", Policy(PinTypeDefaultValue, "123"), Policy(PinTypeDefaultValue),
       "The default User PIN in the settings cannot be used. User PIN must be at least 4 characters long."},
      {"default value longer than the maximum", Policy(PinTypeDefaultValue), Policy(PinTypeDefaultValue, "123456789", 4, 8),
       "The default SO PIN in the settings cannot be used. SO PIN must be at most 8 characters long."},
  };
  for (const BadSettingsCase &c : cases) {
    SCOPED_TRACE(c.what);
    auto dlg = Make(c.user, c.so);
    // Read before the dialog is shown, so the settings must have been judged while it was built.
    EXPECT_EQ(StatusOf(*dlg), c.status);
    EXPECT_FALSE(Button(*dlg, "ID_BTN_LEFT").IsEnabled());
    // A click that gets through all the same closes nothing.
    const int result = ShowAndDo(*dlg, [&] { Click(*dlg, "ID_BTN_LEFT"); });
    EXPECT_EQ(result, kStillOpen);
    // The reason must survive the click, since it is all that tells the user why OK is disabled.
    EXPECT_EQ(StatusOf(*dlg), c.status);
    EXPECT_EQ(dlg->GetUserPin(), "");
    EXPECT_EQ(dlg->GetSoPin(), "");
  }
}

TEST_F(InitializeTokenDlgTest, AnUnknownTypeKeepsAllPagesAndFillsNone)
{
  // Type 5 selects no page, so nothing is removed and 11112222 must not reach the default page,
  // whose field stays at 40971536. The random page gets no PIN either.
  auto dlg = Make(Policy(5, "11112222"), Policy(PinTypeDefaultValue));
  EXPECT_EQ(Notebook(*dlg, "ID_NB_USER_PIN").GetPageCount(), 3u);
  EXPECT_EQ(Field(*dlg, "ID_TXT_DEFAULT_USER_PIN").GetValue(), "40971536");
  EXPECT_EQ(Field(*dlg, "ID_TXT_RANDOM_USER_PIN").GetValue(), "");
  EXPECT_FALSE(Button(*dlg, "ID_BTN_LEFT").IsEnabled());
}

TEST_F(InitializeTokenDlgTest, SwitchingClearCardOffIsConfirmed)
{
  const wxString question =
      "TAVLEN|This action will disable further card data clearing function to your card/token after "
      "initialization. Do you still want to uncheck this option?";
  // A cancelled question counts as a refusal: of the three replies only wxYES lets the option go
  // off.
  for (const int reply : {wxNO, wxCANCEL, wxYES}) {
    SCOPED_TRACE(reply);
    // Emptied for each reply, because exactly one question is expected each time.
    asked.clear();
    answer = reply;
    auto dlg = Make(Policy(PinTypeDefaultValue), Policy(PinTypeDefaultValue));
    EXPECT_TRUE(IsChecked(*dlg, "ID_CHK_ENABLE_CC"));
    const int result = ShowAndDo(*dlg, [&] {
      Tick(*dlg, "ID_CHK_ENABLE_CC", false);
      Click(*dlg, "ID_BTN_LEFT");
    });
    ASSERT_EQ(result, wxID_OK);
    EXPECT_EQ(asked, std::vector<wxString>{question});
    // After a refusal the box must be checked again, and what the dialog reports must agree with
    // what the box shows.
    EXPECT_EQ(IsChecked(*dlg, "ID_CHK_ENABLE_CC"), reply != wxYES);
    EXPECT_EQ(dlg->IsClearCardEnabled(), reply != wxYES);
  }
  // Checking it again asks nothing.
  asked.clear();
  answer = wxYES;
  auto dlg = Make(Policy(PinTypeDefaultValue), Policy(PinTypeDefaultValue));
  Tick(*dlg, "ID_CHK_ENABLE_CC", false);
  Tick(*dlg, "ID_CHK_ENABLE_CC", true);
  // The one question is that of switching the option off, which wxYES confirmed.
  EXPECT_EQ(asked.size(), 1u);
}

// `header` tells whether the header panel is to be shown; only the re-initialize variant goes
// without it.
struct VariantCase {
  wxWindowID id;
  const char *name;
  const char *title;
  bool header;
};

TEST_F(InitializeTokenDlgTest, OnlyTheReinitializeIdAndNameTogetherGiveThatVariant)
{
  // Two ids and two names give four pairs. An id or a name that matches alone must fall back to
  // the plain initialize dialog, with its own title and header.
  const VariantCase cases[] = {
      {0x2222, "GORMIK_INITIALIZE_TOKEN_DLG", "TAVLEN - Initialize Token", true},
      {0x2211, "GORMIK_INITIALIZE_TOKEN_DLG", "TAVLEN - Initialize Token", true},
      {0x2222, "GORMIK_REINITIALIZE_TOKEN_DLG", "TAVLEN - Initialize Token", true},
      {0x2211, "GORMIK_REINITIALIZE_TOKEN_DLG", "TAVLEN - Re-initialize \"MY TOKEN\"", false},
  };
  for (const VariantCase &c : cases) {
    SCOPED_TRACE(c.title);
    auto dlg = Make(Policy(PinTypeDefaultValue), Policy(PinTypeDefaultValue), c.id, c.name);
    EXPECT_EQ(dlg->GetTitle(), c.title);
    EXPECT_EQ(Child(*dlg, "ID_PNL_HEADER").IsShown(), c.header);
    EXPECT_EQ(dlg->GetId(), c.id);
    EXPECT_EQ(dlg->GetName(), c.name);
    EXPECT_EQ(Child(*dlg, "ID_LBE_SLOT_DESC").GetLabel(), "[Tarvonic Reader 0]");
  }
}

TEST_F(InitializeTokenDlgTest, ShowCharactersSwapsTheDefaultFields)
{
  auto dlg = Make(Policy(PinTypeDefaultValue, "13572468"), Policy(PinTypeManualInput));
  // Both fields hold the same PIN all the time, and the check box only changes which of them is
  // shown. The plain one is therefore already filled while it is hidden.
  wxWindow &plain = Child(*dlg, "ID_TXT_DEFAULT_USER_PIN_CHAR");
  wxWindow &masked = Child(*dlg, "ID_TXT_DEFAULT_USER_PIN");
  EXPECT_FALSE(plain.IsShown());
  EXPECT_TRUE(masked.IsShown());
  EXPECT_EQ(Field(*dlg, "ID_TXT_DEFAULT_USER_PIN_CHAR").GetValue(), "13572468");
  Tick(*dlg, "ID_CHK_DEFAULT_USER_PIN", true);
  EXPECT_TRUE(plain.IsShown());
  EXPECT_FALSE(masked.IsShown());
  Tick(*dlg, "ID_CHK_DEFAULT_USER_PIN", false);
  EXPECT_FALSE(plain.IsShown());
  EXPECT_TRUE(masked.IsShown());
}

TEST_F(InitializeTokenDlgTest, CancelAndTheCloseBoxGiveNoAndNoPins)
{
  for (const bool closeBox : {false, true}) {
    // Default and random PINs exist before the user does anything, so the empty results below show
    // that only OK hands them out.
    auto dlg = Make(Policy(PinTypeDefaultValue), Policy(PinTypeRandomlyGenerated));
    const int result = ShowAndDo(*dlg, [&] {
      if (closeBox) {
        CloseBox(*dlg);
      } else {
        Click(*dlg, "ID_BTN_RIGHT");
      }
    });
    EXPECT_EQ(result, wxID_NO);
    EXPECT_EQ(dlg->GetUserPin(), "");
    EXPECT_EQ(dlg->GetSoPin(), "");
  }
}

TEST_F(InitializeTokenDlgTest, ThePollingEndsItWithIgnore)
{
  auto dlg = Make(Policy(PinTypeDefaultValue), Policy(PinTypeDefaultValue));
  // Without this flag, a dialog that the search missed would show only as a wrong modal result.
  bool found = false;
  const int result = ShowAndDo(*dlg, [&] {
    found = EndAsPollingDoes(InitializeTokenDlg::kInitializeId, InitializeTokenDlg::kInitializeName);
  });
  EXPECT_TRUE(found);
  EXPECT_EQ(result, wxID_IGNORE);
}

}  // namespace

namespace {

using namespace dialogtest;

// Held here only shifted by this much, so that the test's own copy is never found.
constexpr unsigned char kShift = 0x19;

// The shifted PIN as a text holds it in memory: one 32-bit unit for each character.
std::string AsShiftedWideUnits(const std::string &shifted)
{
  // A zero byte with the shift added is the shift itself. The letter a, 0x61, therefore becomes
  // the bytes 7A 19 19 19, low byte first, as the search expects them.
  const char zero = static_cast<char>(kShift);
  std::string wide;
  for (const char c : shifted) wide.append({c, zero, zero, zero});
  return wide;
}

TEST_F(InitializeTokenDlgTest, NoCopyOfTheSoPinIsLeftOnceTheDialogIsGone)
{
  if (!testsupport::CanSearchMemory()) GTEST_SKIP() << "the sanitizer's shadow memory is too large to search";
  // Sixteen letters, the most the field takes. As 32-bit units they fill 64 bytes, so 48 bytes, or
  // twelve characters, are left to look for when the first 16 are skipped.
  unsigned char random[16] = {};
  ASSERT_EQ(RAND_bytes(random, sizeof random), 1);
  std::string shifted;
  // Gives letters from a to z. The shift takes the last of them from 0x7A to 0x93, which is
  // negative where char is signed, so the way back goes through unsigned char.
  for (const unsigned char byte : random) shifted.push_back(static_cast<char>('a' + byte % 26 + kShift));
  OPENSSL_cleanse(random, sizeof random);
  {
    auto dlg = Make(Policy(PinTypeDefaultValue), Policy(PinTypeManualInput, "", 4, 16));
    const int result = ShowAndDo(*dlg, [&] {
      // One character at a time, so that the test never holds the PIN whole.
      for (const char *name : {"ID_TXT_MANUAL_SO_PIN", "ID_TXT_MANUAL_SO_PIN_COPY"}) {
        for (const char c : shifted) {
          Field(*dlg, name).AppendText(wxString(wxUniChar(static_cast<unsigned char>(c - kShift))));
        }
      }
      Click(*dlg, "ID_BTN_LEFT");
    });
    ASSERT_EQ(result, wxID_OK);
    // Only the length is compared: an expected text in plain would be a copy of the PIN held by
    // the test itself.
    ASSERT_EQ(dlg->GetSoPin().length(), shifted.size());
  }
  // The dialog went with the block above. Events still queued are run now, so that what they hold
  // is released before the search.
  wxTheApp->ProcessPendingEvents();
  // The text fields of the toolkit keep their own bytes; the program's copies are its texts.
  // The allocator writes its own links over the first 16 bytes of a block it takes back, so
  // only what follows them is looked for.
  EXPECT_EQ(testsupport::FindInWritableMemory(AsShiftedWideUnits(shifted).substr(16), kShift), "");
}

}  // namespace
