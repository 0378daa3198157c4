// The certificate manager's Delete and Delete All, reached through their handlers (the
// buttons stay hidden), against the simulated module: what goes from the token, the
// confirmations, and the tree read again after a failure part-way.
#include <algorithm>

#include <simtoken/objects.h>
#include "vendor/veld_pkcs11.h"
#include <wx/treectrl.h>

#include "app/frame/gormik_frame.h"
#include "manager_fixture.h"
#include "token/messages.h"

namespace managertest {
namespace {

using Token = simtoken::Token;
using Bytes = std::vector<std::uint8_t>;

class CertificateDeleteGui : public ManagerTest {
 protected:
  // Delete or Delete All clicked with the answer given; returns once the worker finished.
  void ClickAndAnswer(CertificateManagerDlg &manager, const char *button, bool yes) {
    m_answers.Plan(yes);
    Click(manager, button);
    ASSERT_TRUE(WaitForWorker(manager));
    EXPECT_FALSE(Frame().IsPollingPaused());
    EXPECT_FALSE(manager.IsBusy());
  }
  // The CKA_IDs of the token's objects of a class, in store order.
  std::vector<Bytes> Ids(unsigned long objectClass) {
    std::vector<Bytes> ids;
    for (const auto &object : Objects(objectClass)) ids.push_back(object.attributes.at(CKA_ID));
    return ids;
  }
  // Takes the nth object of a class off the token, as another program might after the list
  // was read: its listed handle is then invalid.
  void TakeOff(unsigned long objectClass, std::size_t nth) {
    ChangeToken([&](Token &token) {
      std::size_t seen = 0;
      for (auto object = token.objects.begin(); object != token.objects.end(); ++object) {
        if (simtoken::UlongAttribute(*object, CKA_CLASS) == objectClass && seen++ == nth) {
          token.objects.erase(object);
          return;
        }
      }
    });
  }
  static void SelectChild(CertificateManagerDlg &manager, int parent) {
    SelectRow(manager, parent);
    wxTreeItemIdValue cookie;
    manager.Tree().SelectItem(manager.Tree().GetFirstChild(manager.Tree().GetSelection(), cookie));
  }
};

TEST_F(CertificateDeleteGui, DeletingACertificateTakesItsKeysWithIt) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Alice", "--issuer", "CA", "--id", "A1"});
  Sim("add-cert", {"--subject", "Bob", "--issuer", "CA", "--id", "B0"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    SelectRow(manager, 0);
    ASSERT_TRUE(Enabled(manager, "ID_BTN_"));
    ClickAndAnswer(manager, "ID_BTN_", false);
    EXPECT_EQ(manager.InfoText(), "Certificate has not been deleted because the operation was cancelled. ");
    EXPECT_EQ(Objects(CKO_CERTIFICATE).size(), 2u);

    SelectRow(manager, 0);
    ClickAndAnswer(manager, "ID_BTN_", true);
    EXPECT_EQ(manager.InfoText(), "Certificate has been deleted successfully.");
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"Bob [CA]", "  Public Key", "  Private Key"}));
    EXPECT_FALSE(manager.SelectedItem().IsOk()) << "no row stays selected";
  });
  for (unsigned long objectClass : {CKO_CERTIFICATE, CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
    EXPECT_EQ(Ids(objectClass), (std::vector<Bytes>{{0xB0}})) << objectClass;
  }
  ASSERT_EQ(m_answers.Messages().size(), 2u);
  EXPECT_EQ(OneLine(m_answers.Messages()[1]),
            "This action will permanently remove the selected certificate and its associated keys from the "
            "token. Do you still want to continue?|");
}

// Two free public keys whose IDs print alike ("0A" for 0A and for 0A 00): the row chosen
// decides which goes, by its place in the list.
TEST_F(CertificateDeleteGui, AFreeKeyGoesByItsRowNotByItsText) {
  StartLoggedIn();
  Sim("add-cert", {"--no-cert", "--keys", "public", "--id", "0A"});
  Sim("add-cert", {"--no-cert", "--keys", "public", "--id", "0A00"});
  Sim("add-cert", {"--no-cert", "--keys", "private", "--id", "0C"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    ASSERT_EQ(Rows(manager), (std::vector<std::string>{"Private Key [0C]", "Public Key [0A]", "Public Key [0A]"}));
    SelectRow(manager, 2);
    ClickAndAnswer(manager, "ID_BTN_", false);
    EXPECT_EQ(manager.InfoText(), "Public key has not been deleted because the operation was cancelled. ");

    SelectRow(manager, 2);
    ClickAndAnswer(manager, "ID_BTN_", true);
    EXPECT_EQ(manager.InfoText(), "Public key has been deleted successfully.");
    EXPECT_EQ(Ids(CKO_PUBLIC_KEY), (std::vector<Bytes>{{0x0A}}));

    SelectRow(manager, 0);
    ClickAndAnswer(manager, "ID_BTN_", true);
    EXPECT_EQ(manager.InfoText(), "Private key has been deleted successfully.");
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"Public Key [0A]"}));
  });
  EXPECT_TRUE(Objects(CKO_PRIVATE_KEY).empty());
  ASSERT_EQ(m_answers.Messages().size(), 3u);
  EXPECT_EQ(OneLine(m_answers.Messages()[2]),
            "This action will permanently remove the selected private key from the token. "
            "Do you still want to continue?|");
}

// A key row under a certificate goes only with its certificate.
TEST_F(CertificateDeleteGui, AKeyUnderACertificateIsNotDeletedAlone) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Carol"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    SelectChild(manager, 0);
    EXPECT_FALSE(Enabled(manager, "ID_BTN_"));
    Click(manager, "ID_BTN_");
    EXPECT_EQ(manager.InfoText(), "Failed to delete the certificate. ");
  });
  EXPECT_EQ(Objects(CKO_PUBLIC_KEY).size(), 1u);
  EXPECT_EQ(Objects(CKO_PRIVATE_KEY).size(), 1u);
}

// The certificate goes, then its private key fails (taken off the token meanwhile): the text
// names the key, and the tree shows what is left.
TEST_F(CertificateDeleteGui, AKeyThatCannotBeDeletedLeavesTheTreeReadAgain) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Dave", "--id", "D0"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    TakeOff(CKO_PRIVATE_KEY, 0);
    SelectRow(manager, 0);
    ClickAndAnswer(manager, "ID_BTN_", true);
    EXPECT_EQ(manager.InfoText(),
              GetCryptokiErrorMessage(CKR_OBJECT_HANDLE_INVALID, "Failed to get the associated private key."));
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"Public Key [D0]"}));
  });
  EXPECT_TRUE(Objects(CKO_CERTIFICATE).empty());
  EXPECT_EQ(Objects(CKO_PUBLIC_KEY).size(), 1u) << "not tried after the failure";
}

struct DeleteAllCase {
  const char *name;
  int certificates;
  const char *message;
  const char *success;
};

void PrintTo(const DeleteAllCase &c, std::ostream *os) { *os << c.name; }

class DeleteAllTexts : public CertificateDeleteGui, public ::testing::WithParamInterface<DeleteAllCase> {};

// One certificate or none takes the singular texts; free keys go as well.
TEST_P(DeleteAllTexts, CancelThenDeleteEverything) {
  const DeleteAllCase &c = GetParam();
  StartLoggedIn();
  for (int i = 0; i < c.certificates; ++i) Sim("add-cert", {"--subject", "C" + std::to_string(i)});
  Sim("add-cert", {"--no-cert", "--id", "FF"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    SelectRow(manager, 0);
    ClickAndAnswer(manager, "ID_BTN_DELETE_ALL", false);
    EXPECT_EQ(manager.InfoText(), "No certificate has been deleted because the operation was cancelled. ");
    EXPECT_EQ(Objects(CKO_CERTIFICATE).size(), static_cast<std::size_t>(c.certificates));

    SelectRow(manager, 0);
    ClickAndAnswer(manager, "ID_BTN_DELETE_ALL", true);
    EXPECT_EQ(manager.InfoText(), c.success);
    EXPECT_TRUE(Rows(manager).empty());
    EXPECT_TRUE(Enabled(manager, "ID_BTN_IMPORT"));
    EXPECT_FALSE(Enabled(manager, "ID_BTN_DELETE_ALL"));
  });
  EXPECT_TRUE(TokenNow().objects.empty());
  ASSERT_EQ(m_answers.Messages().size(), 2u);
  EXPECT_EQ(OneLine(m_answers.Messages()[1]), c.message);
}

const char *const kSingularMessage =
    "This action will permanently remove the selected certificate and its associated keys from the token. "
    "Do you still want to continue?|";

INSTANTIATE_TEST_SUITE_P(
    Counts, DeleteAllTexts,
    ::testing::Values(
        DeleteAllCase{"NoCertificate", 0, kSingularMessage, "Certificate has been deleted successfully."},
        DeleteAllCase{"OneCertificate", 1, kSingularMessage, "Certificate has been deleted successfully."},
        DeleteAllCase{"ThreeCertificates", 3,
                      "This action will permanently remove all certificates and their associated keys from the "
                      "token. Do you still want to continue?|",
                      "All certificates have been deleted successfully."}),
    [](const auto &info) { return std::string(info.param.name); });

// The second certificate was taken off the token after the list was read: the first is gone,
// nothing after the failing one was tried, and the tree shows what is left.
TEST_F(CertificateDeleteGui, DeleteAllStopsAtTheFirstFailureAndShowsWhatIsLeft) {
  StartLoggedIn();
  for (const char *subject : {"One", "Two", "Three"}) Sim("add-cert", {"--subject", subject});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    TakeOff(CKO_CERTIFICATE, 1);
    ClickAndAnswer(manager, "ID_BTN_DELETE_ALL", true);
    EXPECT_EQ(manager.InfoText(),
              GetCryptokiErrorMessage(CKR_OBJECT_HANDLE_INVALID, "Failed to delete all certificates."));
    EXPECT_EQ(Rows(manager).at(0), "Three [Three]");
    EXPECT_EQ(Rows(manager).size(), 7u) << "the third certificate and the keys of all three";
  });
  EXPECT_EQ(Objects(CKO_CERTIFICATE).size(), 1u);
  EXPECT_EQ(Objects(CKO_PUBLIC_KEY).size(), 3u);
  EXPECT_EQ(Objects(CKO_PRIVATE_KEY).size(), 3u);
}

// Every action that changes the token checks the login first.
class LostLoginBeforeAnAction : public ManagerTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(LostLoginBeforeAnAction, EndsTheManagerAndChangesNothing) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Erin"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    manager.SetImportFileChooser([](wxWindow *) {
      ADD_FAILURE() << "the chooser was shown";
      return CertificateManagerDlg::ImportFileChoice{};
    });
    SelectRow(manager, 0);
    Sim("logout");
    Click(manager, GetParam());
    EXPECT_FALSE(manager.IsModal()) << "ended with wxID_ABORT";
  });
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed. Token has been automatically logged out.");
  EXPECT_FALSE(Record().IsLoggedIn());
  EXPECT_EQ(Objects(CKO_CERTIFICATE).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Actions, LostLoginBeforeAnAction,
                         ::testing::Values("ID_BTN_IMPORT", "ID_BTN_", "ID_BTN_DELETE_ALL"),
                         [](const auto &info) {
                           const std::string name = info.param;
                           return name == "ID_BTN_" ? std::string("Delete") : name.substr(7);
                         });

// The login lapses while the confirmation is open: Yes then destroys nothing.
TEST_F(CertificateDeleteGui, ALoginLostDuringTheConfirmationDeletesNothing) {
  StartLoggedIn();
  Sim("add-cert", {"--subject", "Frank"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    SelectRow(manager, 0);
    m_answers.Plan(true, [&] { Sim("logout"); });
    Click(manager, "ID_BTN_");
    EXPECT_FALSE(manager.IsModal()) << "ended with wxID_ABORT";
  });
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed. Token has been automatically logged out.");
  EXPECT_EQ(Objects(CKO_CERTIFICATE).size(), 1u);
  EXPECT_EQ(Objects(CKO_PRIVATE_KEY).size(), 1u);
}

}  // namespace
}  // namespace managertest
