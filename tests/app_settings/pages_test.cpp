// The settings pages: each loads from the store and hands back what it shows, with the
// reactions of its controls.
#include <functional>

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/spinbutt.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/settings/application_settings_pnl.h"
#include "app/settings/logging_preference_pnl.h"
#include "app/settings/pin_settings_pnl.h"
#include "app/settings/token_settings_pnl.h"
#include "page_test_support.h"
#include "platform/program_path.h"

namespace {

using settingspagetest::Named;
using settingspagetest::SetChecked;

// Gives the tests their own suite name over the shared fixture. They share an order: fill the
// store, create the page, load it, touch controls, read back. A page reads the store when it is
// loaded, so a later change to the store would not show. Pages are made with plain new because the
// parent window owns its children and deletes them.
class PagesTest : public settingspagetest::PageTest {};

// One step of a spin button as a click makes it: the value changes, then the button reports it.
void Spin(wxSpinButton &spin, int value) {
  spin.SetValue(value);
  wxSpinEvent event(wxEVT_SPIN, spin.GetId());
  event.SetEventObject(&spin);
  // The new value goes into the event as well as into the control, so a handler that reads either
  // one sees the same number.
  event.SetPosition(value);
  spin.ProcessWindowEvent(event);
}

// SetSelection sends no event in wxWidgets, so the page's handler runs only because the event is
// built and sent by hand.
void Choose(wxChoice &choice, int index) {
  choice.SetSelection(index);
  wxCommandEvent event(wxEVT_CHOICE, choice.GetId());
  event.SetEventObject(&choice);
  event.SetInt(index);
  choice.ProcessWindowEvent(event);
}

// Gives the parent of the program's folder: "/opt/app/bin" becomes "/opt/app". The default log
// paths are expected below it.
std::string LogFolder() {
  const std::string program = platform::ProgramFolder();
  return program.substr(0, program.rfind('/'));
}

// ---- General ----

struct GeneralCase {
  // Named in the trace of a failure, since all rows run in a single test.
  const char *what;
  // Changes the store before the page is created; an empty function leaves the defaults.
  std::function<void(GORMIKSettings &)> stored;
  ApplicationSettings expected;  // the language stays as the caller had it
};

// The arguments are positional, mostly bool, so the compiler will not notice two swapped ones. The
// language is a marker text: the test puts the same text into the record it reads into, and a page
// that wrote the language would break the match.
ApplicationSettings Record(bool launch, bool tray, bool ask, bool askPin, bool autoLogout,
                           int minutes, bool install, bool remove, bool pinCache) {
  ApplicationSettings r;
  r.language = "unchanged";
  r.launchAtStartup = launch;
  r.minimizeToTray = tray;
  r.askOnExit = ask;
  r.askToChangeDefaultPin = askPin;
  r.autoLogout = autoLogout;
  r.autoLogoutTime = minutes;
  r.installCertificate = install;
  r.removeCertificate = remove;
  r.enablePinCache = pinCache;
  return r;
}

// Compares all ten members by hand. A member added to ApplicationSettings has to be added here
// too, or a difference in it goes unseen.
bool operator==(const ApplicationSettings &a, const ApplicationSettings &b) {
  return a.language == b.language && a.launchAtStartup == b.launchAtStartup &&
         a.minimizeToTray == b.minimizeToTray && a.askOnExit == b.askOnExit &&
         a.askToChangeDefaultPin == b.askToChangeDefaultPin && a.autoLogout == b.autoLogout &&
         a.autoLogoutTime == b.autoLogoutTime && a.installCertificate == b.installCertificate &&
         a.removeCertificate == b.removeCertificate && a.enablePinCache == b.enablePinCache;
}

TEST_F(PagesTest, GeneralPageHandsBackWhatTheStoreHolds) {
  const std::vector<GeneralCase> cases{
      {"defaults", [](GORMIKSettings &) {}, Record(false, false, true, true, false, 1, true, true, true)},
      {"every box the other way",
       [](GORMIKSettings &s) {
         // Installation is left on in this row; the last row turns it off by itself, with removal
         // still stored as on.
         s.SetLaunchAtStartup(true);
         s.SetMinimizeToTray(true);
         s.SetAskOnExit(false);
         s.SetAskToChangeDefaultPin(false);
         s.SetRemoveCertificate(false);
         s.SetEnablePinCache(false);
       },
       Record(true, true, false, false, false, 1, true, false, false)},
      // Automatic logout is not shown; its values come back as they are, even out of the
      // range the hidden control would hold.
      {"automatic logout 1 and 5",
       [](GORMIKSettings &s) {
         // The time of 5 and, in the next row, 250 must come back exactly, so the page has to
         // carry the loaded values and not read them from the hidden controls.
         s.SetAutoLogout(true);
         s.SetAutoLogoutTime(5);
       },
       Record(false, false, true, true, true, 5, true, true, true)},
      {"automatic logout time out of range",
       [](GORMIKSettings &s) { s.SetAutoLogoutTime(250); },
       Record(false, false, true, true, false, 250, true, true, true)},
      {"installation off, removal on",
       [](GORMIKSettings &s) { s.SetInstallCertificate(false); },
       Record(false, false, true, true, false, 1, false, true, true)},
  };
  for (const GeneralCase &c : cases) {
    SCOPED_TRACE(c.what);
    c.stored(Store());
    auto *page = new ApplicationSettingsPnl(parent, wxID_ANY);
    page->LoadSettings(Store());
    ApplicationSettings read;
    read.language = "unchanged";
    page->GetSettings(read);
    // The comparison is spelled out because the operator lives in the unnamed namespace, where the
    // templates behind EXPECT_EQ would not find it.
    EXPECT_TRUE(read == c.expected);
    EXPECT_FALSE(Named<wxWindow>(*page, "ID_CHECKBOX7").IsShown());
    EXPECT_FALSE(Named<wxWindow>(*page, "ID_SPINCTRL1").IsShown());
    // The page goes first, then the fixture is torn down and set up by hand, so the next row
    // starts from a fresh store. Without this, the switches set by the second row would still be
    // on in the third. The final SetUp is matched by the TearDown that the framework runs.
    page->Destroy();
    TearDown();
    SetUp();
  }
}

TEST_F(PagesTest, RemovalFollowsInstallation) {
  // Removal keeps its stored default, which is on. Loading therefore shows a ticked but disabled
  // box: the load does not untick it, whereas a click on installation does.
  Store().SetInstallCertificate(false);
  auto *page = new ApplicationSettingsPnl(parent, wxID_ANY);
  page->LoadSettings(Store());
  auto &install = Named<wxCheckBox>(*page, "ID_CHECKBOX6");
  auto &remove = Named<wxCheckBox>(*page, "ID_CHECKBOX4");
  EXPECT_TRUE(remove.GetValue()) << "loaded as stored";
  EXPECT_FALSE(remove.IsEnabled());

  SetChecked(install, true);
  EXPECT_TRUE(remove.IsEnabled());
  EXPECT_TRUE(remove.GetValue());
  // Unticking installation by click clears removal as well as disabling it, so the earlier tick is
  // lost for good.
  SetChecked(install, false);
  EXPECT_FALSE(remove.IsEnabled());
  EXPECT_FALSE(remove.GetValue());
  SetChecked(install, true);
  EXPECT_TRUE(remove.IsEnabled());
  EXPECT_FALSE(remove.GetValue()) << "checking installation again does not tick removal";
}

// ---- Logging preference ----

struct LoggingCase {
  const char *what;
  bool is64Bit;
  // One of the LogKind constants; it decides which pair of stored logs the page shows and the
  // default file names.
  int kind;
  std::function<void(GORMIKSettings &)> stored;
  LoggingPreference expected;
  // Whether the row for the 64-bit log is visible. The record carries the 64-bit values in either
  // case.
  bool row64Shown;
};

// Takes UTF-8 paths and converts them, since LogFolder returns std::string and the record holds
// wxString.
LoggingPreference Log(bool on86, const std::string &path86, bool on64, const std::string &path64) {
  LoggingPreference log;
  log.enable86 = on86;
  log.location86 = wxString::FromUTF8(path86);
  log.enable64 = on64;
  log.location64 = wxString::FromUTF8(path64);
  return log;
}

TEST_F(PagesTest, LoggingPageShowsTheStoredLogOrTheDefaultPath) {
  const std::string logs = LogFolder() + "/Middleware/Logs/";
  // A path in the store counts only while its log is on. In the first row the log is off, so the
  // stored path gives way to the default; in the second both logs are on and keep theirs. In the
  // third the 64-bit row is hidden, yet its switch and path must survive, or saving on such a
  // system would lose them.
  const std::vector<LoggingCase> cases{
      {"CSP log off: its path is the default, whatever the store holds", true, LogKindCsp,
       [](GORMIKSettings &s) { s.SetCsp86LogLocation("/stored/csp.log"); },
       Log(false, logs + "CSP_x86.LOG", false, logs + "CSP_x64.LOG"), true},
      {"PKCS #11 logs on keep their paths", true, LogKindPkcs11,
       [](GORMIKSettings &s) {
         s.SetEnablePkcs86Log(true);
         s.SetPkcs86LogLocation("/p/86.log");
         s.SetEnablePkcs64Log(true);
         s.SetPkcs64LogLocation("/p/64.log");
       },
       Log(true, "/p/86.log", true, "/p/64.log"), true},
      {"32-bit Windows: no 64-bit row, the record still carries what was loaded", false, LogKindKsp,
       [](GORMIKSettings &s) {
         s.SetEnableKsp64Log(true);
         s.SetKsp64LogLocation("/k/64.log");
       },
       Log(false, logs + "KSP_x86.LOG", true, "/k/64.log"), false},
  };
  for (const LoggingCase &c : cases) {
    SCOPED_TRACE(c.what);
    c.stored(Store());
    auto *page = new LoggingPreferencePnl(parent, wxID_ANY);
    page->Setup(Store(), c.kind, c.is64Bit, 300);
    LoggingPreference read;
    page->GetSettings(read);
    EXPECT_EQ(read.enable86, c.expected.enable86);
    EXPECT_EQ(read.location86, c.expected.location86);
    EXPECT_EQ(read.enable64, c.expected.enable64);
    EXPECT_EQ(read.location64, c.expected.location64);
    EXPECT_EQ(Named<wxCheckBox>(*page, "ID_CHECKBOX2").IsShown(), c.row64Shown);
    // ID_TEXTCTRL2 is the field of the 32-bit log; it can be edited only while that log is ticked.
    EXPECT_EQ(Named<wxTextCtrl>(*page, "ID_TEXTCTRL2").IsEnabled(), c.expected.enable86);
    page->Destroy();
    TearDown();
    SetUp();
  }
}

TEST_F(PagesTest, UntickingALogPutsTheDefaultPathBack) {
  Store().SetEnableCsp86Log(true);
  Store().SetCsp86LogLocation("/mine/csp.log");
  auto *page = new LoggingPreferencePnl(parent, wxID_ANY);
  page->Setup(Store(), LogKindCsp, true, 300);
  // The numbering of the controls is crossed: the 32-bit row is ID_CHECKBOX1, ID_TEXTCTRL2 and
  // ID_BUTTON1, the 64-bit row ID_CHECKBOX2, ID_TEXTCTRL1 and ID_BUTTON2.
  auto &box = Named<wxCheckBox>(*page, "ID_CHECKBOX1");
  auto &path = Named<wxTextCtrl>(*page, "ID_TEXTCTRL2");
  auto &browse = Named<wxButton>(*page, "ID_BUTTON1");
  EXPECT_EQ(path.GetValue(), "/mine/csp.log");
  EXPECT_TRUE(browse.IsEnabled());
  SetChecked(box, false);
  EXPECT_EQ(path.GetValue().utf8_string(), LogFolder() + "/Middleware/Logs/CSP_x86.LOG");
  EXPECT_FALSE(path.IsEnabled());
  EXPECT_FALSE(browse.IsEnabled());
  // Ticking again enables the field but leaves the default path in it; the user's own path is not
  // remembered.
  SetChecked(box, true);
  EXPECT_TRUE(path.IsEnabled());
  EXPECT_EQ(path.GetValue().utf8_string(), LogFolder() + "/Middleware/Logs/CSP_x86.LOG");
}

TEST_F(PagesTest, BrowseOffersTheKindsFileInTheFieldsFolder) {
  Store().SetEnablePkcs64Log(true);
  // Neither the folder nor the name is the default, so the request shows which part comes from
  // where: the folder from the field, the file name from the log kind.
  Store().SetPkcs64LogLocation("/var/tmp/logs/other.txt");
  auto *page = new LoggingPreferencePnl(parent, wxID_ANY);
  page->Setup(Store(), LogKindPkcs11, true, 300);
  std::vector<LoggingPreferencePnl::BrowseRequest> requests;
  wxString answer;
  bool choose = false;
  // Stands in for the file dialog, which would otherwise block the test. The lambda captures by
  // reference, so changing choose and answer later changes what the next click gets. It fills in a
  // path only when it returns true, as a cancelled dialog would not.
  page->SetFileChooser([&](wxWindow &, const LoggingPreferencePnl::BrowseRequest &request, wxString &chosen) {
    requests.push_back(request);
    if (choose) chosen = answer;
    return choose;
  });
  auto &path = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  auto &browse = Named<wxButton>(*page, "ID_BUTTON2");
  wxCommandEvent click(wxEVT_BUTTON, browse.GetId());
  click.SetEventObject(&browse);

  // A cancelled choice must leave the field as it was. The same event object is sent again below
  // for the accepted one.
  browse.ProcessWindowEvent(click);   // cancelled
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].title, "Save TRV PKCS log as");
  EXPECT_EQ(requests[0].folder, "/var/tmp/logs");
  EXPECT_EQ(requests[0].fileName, "PKCS_x64.LOG");
  EXPECT_EQ(requests[0].filter, "Log Files (*.LOG)|*.LOG");
  EXPECT_EQ(path.GetValue(), "/var/tmp/logs/other.txt");

  choose = true;
  answer = "/srv/new.log";
  browse.ProcessWindowEvent(click);
  EXPECT_EQ(path.GetValue(), "/srv/new.log") << "taken as chosen, no extension added";
  EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT1").GetLabel(), "Set up PKCS logging preference");
}

// ---- Token settings ----

struct LabelCase {
  const char *label;
  // An empty text means that the label is accepted.
  const char *error;
};

TEST_F(PagesTest, TokenLabelIsCheckedOnEveryChange) {
  // Blanks alone count as an invalid label, one blank at an end gives the singular text, and one
  // at both ends the plural. The first escaped character is U+0141, above 0xFF; its literal is
  // split because the following A, B and E are hex digits and would be read as part of the escape.
  // The accented letter in the last row is U+00E9 and fits.
  const LabelCase cases[] = {
      {"MY TOKEN", ""},
      {"", "Invalid token label."},
      {"   ", "Invalid token label."},
      {" LEAD", "Token label should not contain a white-space."},
      {"TRAIL ", "Token label should not contain a white-space."},
      {" BOTH ", "Token label should not contain white-spaces."},
      {"\xC5\x81" "ABEL", "Invalid token label."},  // a character above 0xFF
      {"caf\xC3\xA9", ""},
  };
  auto *page = new TokenSettingsPnl(parent);
  page->LoadSettings(Store());
  auto &label = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  for (const LabelCase &c : cases) {
    SCOPED_TRACE(c.label);
    // SetValue sends a text event, so the check runs without a button, and the message and IsValid
    // must agree after every change.
    label.SetValue(wxString::FromUTF8(c.label));
    EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT3").GetLabel(), wxString::FromUTF8(c.error));
    EXPECT_EQ(page->IsValid(), std::string(c.error).empty());
  }
}

TEST_F(PagesTest, SwitchingTheSerialNumberOnCutsALongLabel) {
  Store().SetTokenLabel("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  auto *page = new TokenSettingsPnl(parent);
  page->LoadSettings(Store());
  auto &label = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  ASSERT_EQ(label.GetValue(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // The 26 letters are cut to 15 as soon as the box is ticked, not first when the settings are
  // read.
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX1"), true);
  EXPECT_EQ(label.GetValue(), "ABCDEFGHIJKLMNO");
  EXPECT_TRUE(page->IsValid());
}

TEST_F(PagesTest, TokenLabelLeavesRoomForTheSerialNumber) {
  Store().SetTokenLabel("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  Store().SetAppendSerialNumberToLabel(true);
  // Loading brings 99 down to 10, both in the record and in the text field beside the spin button.
  Store().SetMaxRsaKeyPairs(99);   // beyond what the spin holds
  auto *page = new TokenSettingsPnl(parent);
  page->LoadSettings(Store());
  TokenSettings read;
  page->GetSettings(read);
  // "_" and a 16-character serial number after it still fit the token's 32 bytes.
  EXPECT_EQ(read.label, "ABCDEFGHIJKLMNO");
  EXPECT_EQ(read.label.length() + 1 + 16, 32u);
  EXPECT_TRUE(read.appendSerialNumber);
  EXPECT_EQ(read.maxRsaKeyPairs, 10);
  EXPECT_EQ(Named<wxTextCtrl>(*page, "ID_TEXTCTRL2").GetValue(), "10");

  // Unticking makes room for a longer label again, but the page keeps no copy of the cut part.
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX1"), false);
  auto &label = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  EXPECT_EQ(label.GetValue(), "ABCDEFGHIJKLMNO") << "the cut characters do not come back";
}

TEST_F(PagesTest, DefaultTokenLabelLoadsDisabled) {
  auto *page = new TokenSettingsPnl(parent);
  // Nothing was written to the store, so it holds the default label; the page recognises this by
  // ticking the box and locking the field.
  page->LoadSettings(Store());
  EXPECT_FALSE(Named<wxTextCtrl>(*page, "ID_TEXTCTRL1").IsEnabled());
  EXPECT_TRUE(Named<wxCheckBox>(*page, "ID_CHECKBOX2").GetValue());
  auto &label = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX2"), false);
  EXPECT_TRUE(label.IsEnabled());
  label.SetValue(" X");
  EXPECT_FALSE(page->IsValid());
  // Ticking the box has to replace the text and run the check again; otherwise the error of " X"
  // would stay on a page whose field is now locked.
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX2"), true);
  EXPECT_EQ(label.GetValue(), "VELDA");
  EXPECT_TRUE(page->IsValid());
  EXPECT_FALSE(label.IsEnabled());
}

// ---- PIN settings ----

TEST_F(PagesTest, StrengthLabelFollowsTheRating) {
  // Both length and variety count. Eight digits of one class are WEAK and eight characters of two
  // classes GOOD; four characters with all four classes also reach GOOD. With eight characters,
  // three classes give STRONG and four VERY STRONG.
  const std::pair<const char *, const char *> cases[] = {
      {"", "VERY WEAK"},          {"1111", "VERY WEAK"}, {"15937264", "WEAK"},
      {"ab1c2de3", "GOOD"},       {"aB1!", "GOOD"},      {"Ab1c2de3", "STRONG"},
      {"aB1!cD2@", "VERY STRONG"},
  };
  for (const auto &[pin, text] : cases) {
    EXPECT_EQ(PinSettingsPnl::GetStrengthText(pin), text) << pin;
  }
}

TEST_F(PagesTest, PinPageOutOfRangeValuesLoadWithoutAssertion) {
  // Type 7 matches no entry of the list, so nothing is selected. The numbers are pulled into range
  // instead: the error limit 20 to 8, the minimum 2 to 4 and the maximum -1 to 4.
  Store().SetSoPinType(7);
  Store().SetSoPinErrorLimit(20);
  Store().SetSoPinMinLen(2);
  Store().SetSoPinMaxLen(-1);
  auto *page = new PinSettingsPnl(parent);
  // The second argument chooses the PIN: true loads the SO PIN's settings, false those of the user
  // PIN.
  page->LoadSettings(Store(), true, 300);   // the test's assertion handler fails on any
  EXPECT_EQ(Named<wxChoice>(*page, "ID_CHOICE1").GetSelection(), wxNOT_FOUND);
  EXPECT_FALSE(page->IsValid());
  EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT9").GetLabel(), "Please input a valid User PIN.");
  EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT8").GetLabel(), "");
  PinSettings read;
  page->GetSettings(read);
  EXPECT_EQ(read.pinType, -1) << "never handed back as if it were a valid type";
  EXPECT_EQ(read.errorLimit, 8);
  EXPECT_EQ(read.minLength, 4);
  EXPECT_EQ(read.maxLength, 4);
  EXPECT_EQ(Named<wxTextCtrl>(*page, "ID_TEXTCTRL3").GetValue(), "8");
}

TEST_F(PagesTest, PinValueIsCheckedAgainstTheMinimum) {
  Store().SetUserPinMinLen(6);
  // Five characters against a minimum of six, so the page must already show the error after
  // loading.
  Store().SetDefaultUserPinValue("12345");
  auto *page = new PinSettingsPnl(parent);
  page->LoadSettings(Store(), false, 300);
  auto &error = Named<wxStaticText>(*page, "ID_STATICTEXT9");
  auto &masked = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  auto &plain = Named<wxTextCtrl>(*page, "ID_TEXTCTRL2");
  EXPECT_EQ(error.GetLabel(), "User PIN must be at least 6 characters long.");
  // Six characters, so the length is sufficient and the blank alone makes the value invalid.
  masked.SetValue("12 456");
  EXPECT_EQ(error.GetLabel(), "Please input a valid User PIN value.");
  EXPECT_EQ(plain.GetValue(), "12 456") << "the two value fields hold the same text";
  // An empty value is reported as invalid and not as too short.
  masked.SetValue("");
  EXPECT_EQ(error.GetLabel(), "Please input a valid User PIN value.");
  EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT7").GetLabel(), "VERY WEAK");
  masked.SetValue("a1B2c3");
  EXPECT_TRUE(page->IsValid());
  PinSettings read;
  page->GetSettings(read);
  EXPECT_EQ(read.pinType, 0);
  EXPECT_EQ(read.defaultValue, "a1B2c3");
  EXPECT_EQ(read.minLength, 6);
}

TEST_F(PagesTest, ManualInputHandsBackTheFactoryDefaultAndEveryClass) {
  Store().SetUserPinType(1);
  // Stored as off, yet the record must come back with symbols on: for a type other than random,
  // the page returns all four classes instead of the stored choice.
  Store().SetRandomUserPinUseSymbols(false);
  auto *page = new PinSettingsPnl(parent);
  page->LoadSettings(Store(), false, 300);
  EXPECT_TRUE(page->IsValid());
  wxString description = Named<wxStaticText>(*page, "ID_STATICTEXT8").GetLabel();
  // The label text contains line breaks where it was wrapped; turning them into blanks makes the
  // comparison independent of font and width.
  description.Replace("\n", " ");   // wrapped at the page's width
  EXPECT_EQ(description, "User PIN will be set by the administrator upon initialization.");
  PinSettings read;
  page->GetSettings(read);
  EXPECT_EQ(read.pinType, 1);
  EXPECT_EQ(read.defaultValue, "40971536");
  EXPECT_TRUE(read.useNumbers && read.useUppercase && read.useLowercase && read.useSymbols);
}

TEST_F(PagesTest, RandomPinNeedsOneCharacterClass) {
  Store().SetSoPinType(2);
  // Walks through four setters by member pointer, so the store holds a random PIN with no class to
  // draw from.
  for (auto set : {&GORMIKSettings::SetRandomSoPinUseNumbers, &GORMIKSettings::SetRandomSoPinUseSymbols,
                   &GORMIKSettings::SetRandomSoPinUseUppercaseLetters,
                   &GORMIKSettings::SetRandomSoPinUseLowercaseLetters}) {
    (Store().*set)(false);
  }
  auto *page = new PinSettingsPnl(parent);
  page->LoadSettings(Store(), true, 300);
  auto &error = Named<wxStaticText>(*page, "ID_STATICTEXT9");
  EXPECT_EQ(error.GetLabel(), "Please check at least one option under Randomization Settings.");
  // ID_CHECKBOX1 stands above the two letter boxes, ID_CHECKBOX2 for uppercase and ID_CHECKBOX3
  // for lowercase. Ticking it ticks both, which also satisfies the rule that at least one class is
  // chosen.
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX1"), true);
  EXPECT_TRUE(Named<wxCheckBox>(*page, "ID_CHECKBOX2").GetValue());
  EXPECT_TRUE(Named<wxCheckBox>(*page, "ID_CHECKBOX3").GetValue());
  EXPECT_TRUE(page->IsValid());
  // The box above stays ticked while one of the two is left; unticking the second clears it, and
  // with numbers and symbols off the page becomes invalid again.
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX2"), false);
  EXPECT_TRUE(Named<wxCheckBox>(*page, "ID_CHECKBOX1").GetValue()) << "lowercase still ticked";
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX3"), false);
  EXPECT_FALSE(Named<wxCheckBox>(*page, "ID_CHECKBOX1").GetValue());
  EXPECT_FALSE(page->IsValid());
  PinSettings read;
  // An invalid page still hands back exactly what it shows, so a caller has to ask IsValid before
  // storing the record.
  page->GetSettings(read);
  EXPECT_EQ(read.pinType, 2);
  EXPECT_FALSE(read.useUppercase || read.useLowercase || read.useNumbers || read.useSymbols);
  EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT5").GetLabel(), "Customize SO PIN settings");
}

struct LengthCase {
  const char *what;
  const char *value;
  int minimum, maximum;   // loaded
  // Chooses the button that is spun: the maximum's if true, otherwise the minimum's.
  bool maxChanged;
  int spunTo;
  int expectedMin, expectedMax;
  const char *expectedValue;
  const char *error;
};

TEST_F(PagesTest, TheLengthSpinsKeepTheMinimumWithinTheMaximum) {
  // In the first row the range 5 to 6 has its minimum spun to 7; the maximum goes to 7 too, and
  // the six-character value becomes too short. In the second the maximum drops from 6 to 5 and
  // takes the minimum along, so the five-character value becomes valid. In the last two the
  // maximum drops to 6: a value of six characters stays, while one of seven is emptied, not cut.
  const LengthCase cases[] = {
      {"minimum raised past the maximum: the maximum follows", "123456", 5, 6, false, 7, 7, 7, "123456",
       "User PIN must be at least 7 characters long."},
      {"maximum lowered past the minimum: the minimum follows", "12345", 6, 6, true, 5, 5, 5, "12345", ""},
      {"maximum lowered to the value's length keeps it", "123456", 4, 8, true, 6, 4, 6, "123456", ""},
      {"maximum lowered below the value's length empties it", "1234567", 4, 8, true, 6, 4, 6, "",
       "Please input a valid User PIN value."},
  };
  for (const LengthCase &c : cases) {
    SCOPED_TRACE(c.what);
    Store().SetDefaultUserPinValue(c.value);
    Store().SetUserPinMinLen(c.minimum);
    Store().SetUserPinMaxLen(c.maximum);
    auto *page = new PinSettingsPnl(parent);
    page->LoadSettings(Store(), false, 300);
    // Taken before the spin, because the rating is expected to stay unchanged even in the row
    // where the value is emptied.
    const wxString strength = Named<wxStaticText>(*page, "ID_STATICTEXT7").GetLabel();
    // ID_SPINBUTTON2 belongs to the maximum and its field ID_TEXTCTRL4, ID_SPINBUTTON4 to the
    // minimum and ID_TEXTCTRL6.
    Spin(Named<wxSpinButton>(*page, c.maxChanged ? "ID_SPINBUTTON2" : "ID_SPINBUTTON4"), c.spunTo);
    PinSettings read;
    page->GetSettings(read);
    EXPECT_EQ(read.minLength, c.expectedMin);
    EXPECT_EQ(read.maxLength, c.expectedMax);
    EXPECT_EQ(Named<wxTextCtrl>(*page, "ID_TEXTCTRL6").GetValue(), wxString::Format("%d", c.expectedMin));
    EXPECT_EQ(Named<wxTextCtrl>(*page, "ID_TEXTCTRL4").GetValue(), wxString::Format("%d", c.expectedMax));
    EXPECT_EQ(Named<wxTextCtrl>(*page, "ID_TEXTCTRL1").GetValue(), c.expectedValue);
    // Both value fields are checked, since a value emptied in the masked one alone would reappear
    // when the characters are shown.
    EXPECT_EQ(Named<wxTextCtrl>(*page, "ID_TEXTCTRL2").GetValue(), c.expectedValue);
    EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT9").GetLabel(), c.error);
    EXPECT_EQ(Named<wxStaticText>(*page, "ID_STATICTEXT7").GetLabel(), strength)
        << "emptied without a change event";
    page->Destroy();
    TearDown();
    SetUp();
  }
}

TEST_F(PagesTest, ShowCharactersSwapsTheValueFields) {
  Store().SetDefaultUserPinValue("a1B2c3");
  auto *page = new PinSettingsPnl(parent);
  page->LoadSettings(Store(), false, 300);
  auto &masked = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  auto &plain = Named<wxTextCtrl>(*page, "ID_TEXTCTRL2");
  EXPECT_TRUE(masked.IsShown());
  EXPECT_FALSE(plain.IsShown());
  // Typed into the masked field while the plain one is hidden; the swap must then show the new
  // text and not the stored one.
  masked.SetValue("x9Y8w7");
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX6"), true);
  EXPECT_TRUE(plain.IsShown());
  EXPECT_FALSE(masked.IsShown());
  EXPECT_EQ(plain.GetValue(), "x9Y8w7");
  EXPECT_EQ(plain.GetStringSelection(), "x9Y8w7") << "all of it selected";
  SetChecked(Named<wxCheckBox>(*page, "ID_CHECKBOX6"), false);
  EXPECT_TRUE(masked.IsShown());
  EXPECT_FALSE(plain.IsShown());
}

TEST_F(PagesTest, TheFactoryDefaultLoadsWithTheUseDefaultBoxTicked) {
  // Shorter than the factory default, which has eight characters. Loading it must lift the maximum
  // to 8, or the page would open with a value that breaks its own limit.
  Store().SetUserPinMaxLen(6);
  auto *page = new PinSettingsPnl(parent);
  page->LoadSettings(Store(), false, 300);   // the stored value is the factory default
  auto &useDefault = Named<wxCheckBox>(*page, "ID_CHECKBOX7");
  auto &masked = Named<wxTextCtrl>(*page, "ID_TEXTCTRL1");
  auto &plain = Named<wxTextCtrl>(*page, "ID_TEXTCTRL2");
  auto &maxField = Named<wxTextCtrl>(*page, "ID_TEXTCTRL4");
  auto &maxSpin = Named<wxSpinButton>(*page, "ID_SPINBUTTON2");
  EXPECT_TRUE(useDefault.GetValue());
  // The casts give the list a single element type; the controls are of two different classes.
  for (wxWindow *control : {static_cast<wxWindow *>(&masked), static_cast<wxWindow *>(&plain),
                            static_cast<wxWindow *>(&maxField), static_cast<wxWindow *>(&maxSpin)}) {
    EXPECT_FALSE(control->IsEnabled()) << control->GetName();
  }
  EXPECT_EQ(maxSpin.GetValue(), 8);
  EXPECT_EQ(maxField.GetValue(), "8");
  EXPECT_TRUE(page->IsValid());

  SetChecked(useDefault, false);
  for (wxWindow *control : {static_cast<wxWindow *>(&masked), static_cast<wxWindow *>(&plain),
                            static_cast<wxWindow *>(&maxField), static_cast<wxWindow *>(&maxSpin)}) {
    EXPECT_TRUE(control->IsEnabled()) << control->GetName();
  }
  EXPECT_EQ(masked.GetValue(), "40971536") << "unticking leaves the value";
  // The maximum stays at 8 after unticking and does not fall back to the stored 6, which the value
  // still in the field would exceed.
  EXPECT_EQ(maxSpin.GetValue(), 8);

  // Two characters are below the minimum of 4, so the page is invalid before the box is ticked
  // again. Ticking has to restore both value fields and clear the error.
  masked.SetValue("12");
  ASSERT_FALSE(page->IsValid());
  SetChecked(useDefault, true);
  EXPECT_EQ(masked.GetValue(), "40971536");
  EXPECT_EQ(plain.GetValue(), "40971536");
  EXPECT_TRUE(page->IsValid());
}

TEST_F(PagesTest, ManualInputClearsTheValuesErrorAndDefaultValueChecksItAgain) {
  Store().SetDefaultUserPinValue("12");
  auto *page = new PinSettingsPnl(parent);
  page->LoadSettings(Store(), false, 300);
  auto &error = Named<wxStaticText>(*page, "ID_STATICTEXT9");
  auto &type = Named<wxChoice>(*page, "ID_CHOICE1");
  ASSERT_EQ(error.GetLabel(), "User PIN must be at least 4 characters long.");
  // With manual input the value plays no part, so its error must not keep the page invalid.
  Choose(type, 1);
  EXPECT_TRUE(page->IsValid());
  EXPECT_EQ(error.GetLabel(), "");
  // The short value was kept while manual input was chosen, so going back must bring its error
  // back without the user touching the field.
  Choose(type, 0);
  EXPECT_EQ(error.GetLabel(), "User PIN must be at least 4 characters long.");
}

}  // namespace
