// The certificate manager opened from the main window for a logged-in token, against the
// simulated module: its tree for the objects on the token, View through the viewer's test
// mode, Export, the logon default, and the logged-out and pulled-token endings.
#include <filesystem>
#include <fstream>
#include <iterator>

#include <simtoken/objects.h>
#include "vendor/veld_pkcs11.h"
#include <wx/statusbr.h>
#include <wx/timer.h>
#include <wx/treectrl.h>

#include "app/frame/gormik_frame.h"
#include "manager_fixture.h"
#include "tests/app_polling/sim_module_test.h"

namespace managertest {
namespace {

using Token = simtoken::Token;

// Sets an attribute on every object of a class (in store order, from `first`, `count` of them).
void SetOn(Token &token, unsigned long objectClass, unsigned long type, const simtoken::Bytes &value,
           std::size_t first = 0, std::size_t count = 99) {
  // Counts only objects of the wanted class, so keys lying between certificates do not shift the
  // positions. With `first` 2 and `count` 1 only the third certificate is changed. The default of
  // 99 covers all objects these tests create.
  std::size_t seen = 0;
  for (simtoken::TokenObject &object : token.objects) {
    if (simtoken::UlongAttribute(object, CKA_CLASS) != objectClass) continue;
    // The index operator adds the attribute when the object does not have it yet, so this can
    // create a mark as well as change one.
    if (seen >= first && seen < first + count) object.attributes[type] = value;
    ++seen;
  }
}

// Both lookups use at(), so a key without an index, or with an empty one, throws and fails the
// test instead of giving a made-up number.
std::uint8_t KeyIndexOf(const simtoken::TokenObject &key) { return key.attributes.at(CKA_TRV_KEY_INDEX).at(0); }

// The second key of a class takes the first one's key index, as a token written by other
// software may have it; the first one gets the ID EE, so only its index can name it.
void ShareKeyIndex(Token &token, unsigned long keyClass) {
  // The pointers lead into token.objects and hold only as long as no object is added or removed,
  // which this function does not do.
  std::vector<simtoken::TokenObject *> keys;
  for (simtoken::TokenObject &object : token.objects) {
    if (simtoken::UlongAttribute(object, CKA_CLASS) == keyClass) keys.push_back(&object);
  }
  // A failure here leaves only this function. The test body stops later, at its check of
  // HasFatalFailure after `prepare`.
  ASSERT_EQ(keys.size(), 2u);
  keys[0]->attributes[CKA_ID] = {0xEE};
  keys[1]->attributes[CKA_TRV_KEY_INDEX] = keys[0]->attributes.at(CKA_TRV_KEY_INDEX);
}

// The two functions run at different times: `prepare` before the login, `rows` after it and before
// the manager opens, when the module has already given the keys their indices.
struct TreeCase {
  const char *name;
  std::function<void(ManagerTest &)> prepare;   // puts the objects on the token
  // The rows; a function when they depend on key indices the module gave.
  std::function<std::vector<std::string>(ManagerTest &)> rows;
  const char *info;
  bool view;           // View enabled with the first row selected
  bool setAsDefault;   // Set as Default likewise
};

// GoogleTest finds this through the namespace of TreeCase and prints the case name in failures;
// without it the bytes of the struct would be printed.
void PrintTo(const TreeCase &c, std::ostream *os) { *os << c.name; }

// The using declarations make protected fixture members public, because the lambdas of the cases
// are not members of the class. Those lambdas cast ManagerTest down to this class, which holds
// because the test passes itself, a CertificateTree.
class CertificateTree : public ManagerTest, public ::testing::WithParamInterface<TreeCase> {
 public:
  using ManagerTest::Objects;
  using ManagerTest::Sim;
  using WorkflowTest::ChangeToken;
};

// Gives a braced list a type. A lambda without a declared return type cannot deduce one from the
// braces alone.
std::vector<std::string> Fixed(std::vector<std::string> rows) { return rows; }

// A certificate with its pair and a second pair without one, the two keys of `keyClass`
// sharing one key index: the certificate's own key names that index as its counterpart, so
// it pairs with neither, and both stay free keys.
TreeCase SharedKeyIndex(const char *name, std::string subject, unsigned long keyClass,
                        std::vector<std::string> rows) {
  // With "Eve" and public keys: the pairs have the IDs 0E and 0F, then the first public key
  // becomes EE and the second takes its index. The certificate finds its private key by 0E, but
  // that key's partner index now fits two public keys, so neither is joined. Expected are Eve with
  // a private key only, and EE and both 0F keys as free rows. "Fay" is the same with the classes
  // swapped.
  return {name,
          [subject, keyClass](ManagerTest &t) {
            auto &test = static_cast<CertificateTree &>(t);
            test.Sim("add-cert", {"--subject", subject, "--id", "0E"});
            test.Sim("add-cert", {"--no-cert", "--id", "0F"});
            test.ChangeToken([keyClass](Token &token) { ShareKeyIndex(token, keyClass); });
          },
          [rows](ManagerTest &) { return rows; },
          "There is only 1 certificate found in the token.", true, false};
}

// The expected flags follow two rules. View is enabled when the first row is a certificate. Set as
// Default also needs both keys joined below it, so only CertificateWithItsPair and
// PublicKeyJoinedThroughThePrivateKeysIndex have it. The info text counts certificates, in the
// singular for one, and turns to keys only when there is no certificate.
std::vector<TreeCase> TreeCases() {
  return {
      {"NoObjects", [](ManagerTest &) {}, [](ManagerTest &) { return Fixed({}); },
       "There is no certificate found in the token.", false, false},
      {"CertificateWithItsPair",
       [](ManagerTest &t) { static_cast<CertificateTree &>(t).Sim("add-cert", {"--subject", "Alice", "--issuer", "Issuing CA"}); },
       [](ManagerTest &) { return Fixed({"Alice [Issuing CA]", "  Public Key", "  Private Key"}); },
       "There is only 1 certificate found in the token.", true, true},
      {"PairWithoutCertificate",
       [](ManagerTest &t) { static_cast<CertificateTree &>(t).Sim("add-cert", {"--no-cert", "--id", "0A1B"}); },
       [](ManagerTest &) { return Fixed({"Private Key [0A1B]", "Public Key [0A1B]"}); },
       "There are 2 keys found in the token.", false, false},
      {"CertificateWithoutKeys",
       [](ManagerTest &t) { static_cast<CertificateTree &>(t).Sim("add-cert", {"--subject", "Carol", "--keys", "none"}); },
       [](ManagerTest &) { return Fixed({"Carol [Carol]"}); },
       "There is only 1 certificate found in the token.", true, false},
      {"DefaultMarkAndCertificateWithoutTheMark",
       [](ManagerTest &t) {
         auto &test = static_cast<CertificateTree &>(t);
         test.Sim("add-cert", {"--subject", "Marked", "--default", "--keys", "none"});
         test.Sim("add-cert", {"--subject", "Foreign", "--keys", "none"});
         // Made by other software: no vendor mark at all.
         test.ChangeToken([](Token &token) {
           std::size_t seen = 0;
           for (auto &object : token.objects) {
             // `seen` grows only when the class matches, because the right side of && is skipped
             // otherwise. The value 1 therefore means the second certificate, Foreign, whatever
             // objects lie between.
             if (simtoken::UlongAttribute(object, CKA_CLASS) == CKO_CERTIFICATE && seen++ == 1)
               object.attributes.erase(CKA_TRV_DEFAULT_CERTIFICATE);
           }
         });
       },
       [](ManagerTest &) { return Fixed({"Marked [Marked] - Default", "Foreign [Foreign]"}); },
       "There are 2 certificates found in the token.", true, false},
      {"PublicKeyJoinedThroughThePrivateKeysIndex",
       [](ManagerTest &t) {
         auto &test = static_cast<CertificateTree &>(t);
         test.Sim("add-cert", {"--subject", "Dan", "--id", "0D"});
         // The public key no longer has the certificate's ID 0D. The private key still does, and
         // its partner index leads on to the public key, so both rows must still appear under Dan.
         test.ChangeToken([](Token &token) { SetOn(token, CKO_PUBLIC_KEY, CKA_ID, {0xEE}); });
       },
       [](ManagerTest &) { return Fixed({"Dan [Dan]", "  Public Key", "  Private Key"}); },
       "There is only 1 certificate found in the token.", true, true},
      SharedKeyIndex("TwoPublicKeysWithThePrivateKeysPartnerIndex", "Eve", CKO_PUBLIC_KEY,
                     {"Eve [Eve]", "  Private Key", "Public Key [EE]", "Private Key [0F]", "Public Key [0F]"}),
      SharedKeyIndex("TwoPrivateKeysWithThePublicKeysPartnerIndex", "Fay", CKO_PRIVATE_KEY,
                     {"Fay [Fay]", "  Public Key", "Private Key [EE]", "Private Key [0F]", "Public Key [0F]"}),
      {"ElevenCertificatesListTen",
       [](ManagerTest &t) {
         // The names run from C10 to C20. The eleventh, C20, must be missing from the rows, and
         // the info text must give 10, the number listed, not the 11 on the token.
         for (int i = 0; i < 11; ++i) {
           static_cast<CertificateTree &>(t).Sim("add-cert", {"--subject", "C" + std::to_string(10 + i), "--keys", "none"});
         }
       },
       [](ManagerTest &) {
         std::vector<std::string> rows;
         for (int i = 0; i < 10; ++i) rows.push_back("C" + std::to_string(10 + i) + " [C" + std::to_string(10 + i) + "]");
         return rows;
       },
       "There are 10 certificates found in the token.", true, false},
      {"OverLongIdAndSubject",
       [](ManagerTest &t) {
         auto &test = static_cast<CertificateTree &>(t);
         test.Sim("add-cert", {"--subject", "Long", "--issuer", "CA"});
         test.ChangeToken([](Token &token) {
           // The certificate and both keys get the same 300 bytes, so they would be joined if such
           // an ID were accepted. The expected rows show them apart instead, with the keys named
           // by their index in round brackets.
           const simtoken::Bytes longId(300, 0x42);
           for (unsigned long objectClass : {CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY})
             SetOn(token, objectClass, CKA_ID, longId);
           // Only the subject is spoiled: its place in the row reads Error while the issuer is
           // still shown as CA.
           SetOn(token, CKO_CERTIFICATE, CKA_SUBJECT, simtoken::Bytes(1200, 0x31));
         });
       },
       [](ManagerTest &t) {
         auto &test = static_cast<CertificateTree &>(t);
         char privateTag[8];
         char publicTag[8];
         // The module assigns the key index, so the label is built from the token and not written
         // into the table. One byte as two hex digits, two brackets and the end mark take 5 of the
         // 8 characters.
         std::snprintf(privateTag, sizeof privateTag, "(%02X)", KeyIndexOf(test.Objects(CKO_PRIVATE_KEY).at(0)));
         std::snprintf(publicTag, sizeof publicTag, "(%02X)", KeyIndexOf(test.Objects(CKO_PUBLIC_KEY).at(0)));
         return Fixed({"Error [CA]", std::string("Private Key ") + privateTag, std::string("Public Key ") + publicTag});
       },
       "There is only 1 certificate found in the token.", true, false},
  };
}

TEST_P(CertificateTree, ShowsTheTokensObjects) {
  const TreeCase &c = GetParam();
  Start();
  ASSERT_FALSE(HasFatalFailure());
  c.prepare(*this);
  // An ASSERT that fails inside `prepare` returns only from there. This check keeps the test from
  // logging in with a half-prepared token.
  ASSERT_FALSE(HasFatalFailure());
  LogInFirst();
  // Has to follow `prepare`, because a case may read key indices from the objects it put on the
  // token.
  const std::vector<std::string> expected = c.rows(*this);
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    EXPECT_EQ(Rows(manager), expected);
    EXPECT_EQ(manager.InfoText(), c.info);
    EXPECT_EQ(manager.GetId(), 0x6666);
    EXPECT_EQ(manager.GetName(), "GORMIK_CERTIFICATE_MANAGER_DLG");
    EXPECT_EQ(manager.GetTitle(), "Certificate Manager - TAVLEN");
    EXPECT_EQ(Frame().StatusBar()->GetStatusText(1), "Certificate Manager is currently active . . .");
    EXPECT_EQ(Enabled(manager, "ID_BTN_VIEW"), c.view);
    EXPECT_EQ(Enabled(manager, "ID_BTN_SET_AS_DEFAULT"), c.setAsDefault);
    // The two buttons exist but are hidden, so each is looked up by name first and then asked
    // whether it is shown.
    EXPECT_FALSE(wxWindow::FindWindowByName("ID_BTN_IMPORT", &manager)->IsShown());
    EXPECT_FALSE(wxWindow::FindWindowByName("ID_BTN_DELETE_ALL", &manager)->IsShown());
    // The main window cannot be used meanwhile, and its tray menu offers nothing.
    EXPECT_FALSE(Frame().IsTrayMenuEnabled());
  });
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed.");
  EXPECT_TRUE(Frame().IsEnabled());
  EXPECT_TRUE(Frame().IsTrayMenuEnabled());
  // Closing the manager in the normal way must not cost the login.
  EXPECT_TRUE(Record().IsLoggedIn());
}

// GoogleTest makes the case name part of the test name, so it must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Tokens, CertificateTree, ::testing::ValuesIn(TreeCases()),
                         [](const auto &info) { return std::string(info.param.name); });

class CertificateActions : public ManagerTest {
 protected:
  // Opening the stream cuts the old file to nothing, so the text given here is the whole mode and
  // nothing is left of the one before.
  void ViewerMode(const std::string &text) {
    std::filesystem::create_directories(Root() + "/quarnel");
    std::ofstream(Root() + "/quarnel/test-mode.conf") << text;
  }
  // A missing file gives an empty vector, which cannot equal a real certificate, so a viewer that
  // received nothing fails the comparison.
  std::vector<std::uint8_t> Viewed() {
    std::ifstream file(Root() + "/quarnel/viewed.der", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  static std::vector<std::uint8_t> FileBytes(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  // One byte for each certificate in store order, with 0 where the mark is absent. The result {0,
  // 1, 0} means that only the second certificate is marked.
  std::vector<std::uint8_t> DefaultMarks() {
    std::vector<std::uint8_t> marks;
    for (const auto &certificate : Objects(CKO_CERTIFICATE)) {
      auto mark = certificate.attributes.find(CKA_TRV_DEFAULT_CERTIFICATE);
      marks.push_back(mark == certificate.attributes.end() ? 0 : mark->second.at(0));
    }
    return marks;
  }
};

TEST_F(CertificateActions, ViewHandsTheViewerTheCertificatesValue) {
  // The results 0 and 1223 both count as a normal close. Another result is reported as eight hex
  // digits, so 5 becomes 0x00000005. With ready=2 the text gives the ready value and no result.
  const struct {
    const char *mode;
    const char *info;
  } cases[] = {
      {"ready=0\nresult=0\n", "Certificate Details window has been closed."},
      {"ready=0\nresult=1223\n", "Certificate Details window has been closed."},
      {"ready=0\nresult=5\n", "Failed to load certificate details. (CryptUIDlgViewCertificate Error: 0x00000005)"},
      {"ready=2\n", "Failed to load certificate details. The certificate viewer is not ready (2)."},
  };
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Viewed", "--issuer", "CA"});
  Sim("add-cert", {"--subject", "Other", "--keys", "none"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    for (const auto &c : cases) {
      // Removed before each mode, so that a file written for an earlier case cannot satisfy the
      // check for this one.
      std::filesystem::remove(Root() + "/quarnel/viewed.der");
      ViewerMode(c.mode);
      // The second certificate is used, so handing over the first one instead of the selected one
      // would be noticed.
      SelectRow(manager, 1);
      Click(manager, "ID_BTN_VIEW");
      EXPECT_EQ(manager.InfoText(), c.info) << c.mode;
      // rfind with position 0 tests whether the text starts with ready=0. In the remaining mode no
      // certificate has to reach the viewer.
      if (std::string(c.mode).rfind("ready=0", 0) == 0) {
        EXPECT_EQ(Viewed(), CertificateValue(1)) << c.mode;
      }
      EXPECT_TRUE(Enabled(manager, "ID_BTN_VIEW")) << "controls enabled again";
      EXPECT_FALSE(Frame().IsPollingPaused());
      EXPECT_FALSE(manager.IsBusy());
    }
    // A key row is no certificate to view.
    SelectRow(manager, 0);
    wxTreeItemIdValue cookie;
    manager.Tree().SelectItem(manager.Tree().GetFirstChild(manager.Tree().GetSelection(), cookie));
    Click(manager, "ID_BTN_VIEW");
    EXPECT_EQ(manager.InfoText(), "Please select a certificate to be viewed. ");
  });
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed.");
}

TEST_F(CertificateActions, ExportWritesTheDerBytesAndAFailedWriteKeepsTheOldFile) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Exported: A/B", "--issuer", "CA"});
  const std::string path = Root() + "/exported.cer";
  std::ofstream(path) << "old content";
  const std::string old = "old content";
  const std::string blocked = Root() + "/blocked.cer";
  std::filesystem::create_directory(blocked);
  std::ofstream(blocked + "/kept") << old;
  // Counted after both targets are in place, so a temporary file left beside them by a failed
  // export raises the number.
  const auto entriesBefore =
      std::distance(std::filesystem::directory_iterator(Root()), std::filesystem::directory_iterator());
  wxString offered;
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    // A file that cannot be replaced (a folder of that name, with a file in it) is
    // reported, and what was there stays.
    manager.SetFileChooser([&](wxWindow *, const wxString &) { return wxString::FromUTF8(blocked); });
    Click(manager, "ID_BTN_EXPORT");
    EXPECT_EQ(manager.InfoText(), "Failed to export the certificate. ");
    EXPECT_EQ(FileBytes(blocked + "/kept"), std::vector<std::uint8_t>(old.begin(), old.end()));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Root()), std::filesystem::directory_iterator()),
              entriesBefore) << "no temporary file left behind";

    manager.SetFileChooser([&](wxWindow *, const wxString &name) {
      offered = name;
      return wxString::FromUTF8(path);
    });
    // The target already exists, and the answer has to be planned before the click, as the
    // question comes up while the click is being handled.
    m_answers.Plan(true);
    Click(manager, "ID_BTN_EXPORT");
    EXPECT_EQ(manager.InfoText(), "Certificate has been exported successfully.");
    EXPECT_EQ(FileBytes(path), CertificateValue(0));
    ASSERT_EQ(m_answers.Messages().size(), 1u);
    // The message must name the file concerned, so that the user can see which one the answer is
    // about.
    EXPECT_TRUE(m_answers.Messages()[0].Contains(wxString::FromUTF8(path))) << m_answers.Messages()[0];

    // An empty name is how the chooser reports a cancellation.
    manager.SetFileChooser([](wxWindow *, const wxString &) { return wxString(); });
    Click(manager, "ID_BTN_EXPORT");
    EXPECT_EQ(manager.InfoText(), "Certificate has not been exported because the operation was cancelled. ");
    EXPECT_TRUE(Enabled(manager, "ID_BTN_EXPORT"));
  });
  // The colon and the slash each become a space. The colon was already followed by one, hence the
  // two spaces after "Exported".
  EXPECT_EQ(offered, "Exported  A B.cer");
  // The finished file must not be writable by other users, whatever way it was put in place.
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_write,
            std::filesystem::perms::none);
}

TEST_F(CertificateActions, SetAsDefaultMovesTheMark) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "First", "--default"});
  Sim("add-cert", {"--subject", "Second"});
  Sim("add-cert", {"--subject", "Third"});
  // A second mark, as other software may leave it.
  ChangeToken([](Token &token) { SetOn(token, CKO_CERTIFICATE, CKA_TRV_DEFAULT_CERTIFICATE, {2}, 2, 1); });
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    SelectRow(manager, 1);
    ASSERT_TRUE(Enabled(manager, "ID_BTN_SET_AS_DEFAULT"));
    m_answers.Plan(true);
    Click(manager, "ID_BTN_SET_AS_DEFAULT");
    ASSERT_TRUE(WaitForWorker(manager));
    EXPECT_EQ(manager.InfoText(), "Windows logon default certificate has been set successfully.");
    EXPECT_EQ(DefaultMarks(), (std::vector<std::uint8_t>{0, 1, 0}));
    // Rows lists child rows as well, while SelectRow counts top-level ones. First and its two keys
    // take entries 0 to 2, so the second certificate is entry 3.
    EXPECT_EQ(Rows(manager).at(3), "Second [Second] - Default");
    EXPECT_EQ(manager.Tree().GetItemText(manager.Tree().GetSelection()), "Third [Third]") << "last row selected";

    // No: nothing changes.
    SelectRow(manager, 0);
    m_answers.Plan(false);
    Click(manager, "ID_BTN_SET_AS_DEFAULT");
    EXPECT_EQ(manager.InfoText(), "Certificate has not been set as Windows logon default certificate because the operation was cancelled. ");
    EXPECT_EQ(DefaultMarks(), (std::vector<std::uint8_t>{0, 1, 0}));
  });
  EXPECT_FALSE(Frame().IsPollingPaused());
}

TEST_F(CertificateActions, AFailureWhileMovingTheMarkRestoresTheMarks) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Marked", "--default"});
  Sim("add-cert", {"--subject", "Chosen"});
  // The marked certificate cannot be changed: clearing its mark fails after the chosen one
  // was marked.
  ChangeToken([](Token &token) { SetOn(token, CKO_CERTIFICATE, CKA_MODIFIABLE, simtoken::BoolBytes(false), 0, 1); });
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    SelectRow(manager, 1);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_SET_AS_DEFAULT");
    ASSERT_TRUE(WaitForWorker(manager));
    EXPECT_TRUE(manager.InfoText().StartsWith("Failed to set Windows logon default certificate. ")) << manager.InfoText();
    // The value {1, 0} needs both halves: the old mark is still there and the new one has been
    // removed again. Without the undo it would read {1, 1}.
    EXPECT_EQ(DefaultMarks(), (std::vector<std::uint8_t>{1, 0}));
    EXPECT_EQ(Rows(manager).at(0), "Marked [Marked] - Default");

    // The module refuses the mark itself: nothing is cleared.
    polltest::SimControls().InjectFault("C_SetAttributeValue", 1, CKR_DEVICE_ERROR);
    SelectRow(manager, 1);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_SET_AS_DEFAULT");
    ASSERT_TRUE(WaitForWorker(manager));
    EXPECT_TRUE(manager.InfoText().StartsWith("Failed to set Windows logon default certificate. "));
    EXPECT_EQ(DefaultMarks(), (std::vector<std::uint8_t>{1, 0}));
  });
}

TEST_F(CertificateActions, ALostLoginEndsTheManagerAndLogsTheTokenOut) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Someone"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    // This ends the login on the token behind the program's back. The open manager learns of it
    // only when the next action checks the login.
    Sim("logout");
    Click(manager, "ID_BTN_VIEW");
    EXPECT_FALSE(manager.IsModal()) << "ended with wxID_ABORT";
  });
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed. Token has been automatically logged out.");
  EXPECT_FALSE(Record().IsLoggedIn());
  // The record must drop its session handle together with the login, so that no later call uses
  // the old one.
  EXPECT_EQ(Record().hSession, 0u);
  EXPECT_EQ(ButtonLabel("ID_BTN_LOGIN"), "Login");
  EXPECT_TRUE(Frame().IsEnabled());
  // The whole status text can be read although the field cuts it off.
  EXPECT_EQ(Frame().StatusBar()->GetToolTipText(), StatusText());
}

TEST_F(CertificateActions, AModuleCallFailingWithNotLoggedInEndsTheManagerToo) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Someone"});
  // The login itself is intact here; only the module's answer says otherwise. That answer alone
  // must close the manager in the same way as a real logout.
  polltest::SimControls().InjectFault("C_FindObjectsInit", 1, CKR_USER_NOT_LOGGED_IN);
  bool shown = false;
  // The manager opens and ends by itself within a short time, so a timer looks for its window
  // every 5 ms and notes that it was there.
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    if (wxWindow::FindWindowById(CertificateManagerDlg::kWindowId)) shown = true;
  });
  look.Start(5);
  UseRealDialogs();
  RunInLoop([this] {
    wxCommandEvent menu(wxEVT_MENU, GORMIKFrame::ID_MNU_CERTIFICATE_MANAGER);
    Frame().ProcessWindowEvent(menu);
  });
  look.Stop();
  // Tells this ending from a refusal to open: the window must have appeared before the failed load
  // closed it.
  EXPECT_TRUE(shown);
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed. Token has been automatically logged out.");
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_EQ(Record().hSession, 0u);
  EXPECT_FALSE(Frame().IsPollingPaused());
}

TEST_F(CertificateActions, AFailedFirstLoadIsShownAndTheManagerStaysOpen) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Someone"});
  // The same call fails as in the test before, but with a code that says nothing about the login,
  // so the outcome must differ.
  polltest::SimControls().InjectFault("C_FindObjectsInit", 1, CKR_DEVICE_ERROR);
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    // Only a lost login ends it.
    EXPECT_FALSE(RunUntil([&] { return !manager.IsModal(); }, std::chrono::milliseconds(300)));
    EXPECT_TRUE(wxString(manager.InfoText()).StartsWith("Failed to load certificates. ")) << manager.InfoText();
    EXPECT_EQ(manager.InfoText().Find("logged out"), wxNOT_FOUND) << manager.InfoText();
    EXPECT_TRUE(Rows(manager).empty());
    EXPECT_FALSE(Enabled(manager, "ID_BTN_VIEW"));
    EXPECT_EQ(StatusText(), "Certificate Manager is currently active . . .");
  });
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed.");
  EXPECT_TRUE(Record().IsLoggedIn());
  EXPECT_FALSE(Frame().IsPollingPaused());
}

TEST_F(CertificateActions, OpeningWithALapsedLoginShowsNoManager) {
  StartLoggedIn();
  // The login is gone before the menu is used, so the check made on opening has to catch it, and
  // the status speaks of a failure to open instead of a closed manager.
  Sim("logout");
  RunInLoop([this] {
    wxCommandEvent menu(wxEVT_MENU, GORMIKFrame::ID_MNU_CERTIFICATE_MANAGER);
    Frame().ProcessWindowEvent(menu);
  });
  EXPECT_EQ(StatusText(), "Failed to open Certificate Manager. Token has been automatically logged out.");
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_EQ(Record().hSession, 0u);
  // Polling must also be running after this early way out, where no manager was there to resume
  // it.
  EXPECT_FALSE(Frame().IsPollingPaused());
}

TEST_F(CertificateActions, ATokenPulledWhileAWorkerRunsEndsTheManagerAfterIt) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "One", "--default"});
  Sim("add-cert", {"--subject", "Two"});
  // The delay holds the worker inside the module call long enough for the removal and the close
  // event below to arrive while it is still running.
  polltest::SimControls().SetDelay("C_SetAttributeValue", 800);
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    SelectRow(manager, 1);
    m_answers.Plan(true);
    Click(manager, "ID_BTN_SET_AS_DEFAULT");
    ASSERT_TRUE(manager.IsWorkerRunning());
    Sim("remove");
    // The close box does nothing while the worker runs.
    wxCloseEvent close(wxEVT_CLOSE_WINDOW, manager.GetId());
    // A close event that can be vetoed is what the user's click on the close box sends, so the
    // manager is free to refuse it.
    close.SetCanVeto(true);
    manager.ProcessWindowEvent(close);
    EXPECT_TRUE(manager.IsModal());
    ASSERT_TRUE(WaitForWorker(manager));
    // Polling resumed: it sees the token gone and ends the manager.
    EXPECT_TRUE(RunUntil([&] { return !manager.IsModal(); }, std::chrono::seconds(10)));
  });
  EXPECT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  EXPECT_TRUE(Frame().IsEnabled());
  EXPECT_FALSE(Frame().IsPollingPaused());
}

}  // namespace
}  // namespace managertest
