// The certificate manager's Import, reached through its handler (the button stays hidden),
// against the simulated module: the file chosen through the chooser seam or the real
// open-file dialog, the PFX password typed into the real password dialog, the objects on the
// token and the tree read again afterwards.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <simtoken/objects.h>
#include "vendor/veld_pkcs11.h"
#include <wx/filedlg.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include "app/dialogs/login_dlg.h"
#include "app/frame/gormik_frame.h"
#include "manager_fixture.h"
#include "app/managers/certificate_import.h"
#include "tests/app_polling/sim_module_test.h"
#include "tests/app_managers_token/test_certificates.h"
#include "tests/sim/pkcs12_file.h"
#include "token/messages.h"

namespace managertest {
namespace {

using Bytes = importtest::Bytes;
using Choice = CertificateManagerDlg::ImportFileChoice;

// Notes the program's modal dialogs as they are shown, and lets them show.
class ShownDialogs : public wxModalDialogHook {
 public:
  // Looks only at the dialog entered last. With another dialog on top of the wanted one, or with
  // none open, the result is nullptr, so callers must test it.
  template <typename Dialog>
  Dialog *Last() const {
    return m_open.empty() ? nullptr : dynamic_cast<Dialog *>(m_open.back());
  }

 protected:
  int Enter(wxDialog *dialog) override {
    m_open.push_back(dialog);
    // wxID_NONE tells wxWidgets to go on and show the dialog. Another value would be taken as the
    // result of ShowModal, and the dialog would not appear.
    return wxID_NONE;
  }
  void Exit(wxDialog *dialog) override {
    // Removed by its pointer, not as the last entry, so that dialogs closing out of order leave no
    // dangling pointer for Last to cast.
    m_open.erase(std::remove(m_open.begin(), m_open.end(), dialog), m_open.end());
  }

 private:
  std::vector<wxDialog *> m_open;
};

class CertificateImportGui : public ManagerTest {
 protected:
  // Files go under the test's root folder, so names within one test must differ or the later bytes
  // replace the earlier ones.
  std::string File(const std::string &name, const Bytes &bytes) {
    const std::string path = Root() + "/" + name;
    importtest::WriteFile(path, bytes);
    return path;
  }
  // The chooser hands this file with this filter entry chosen, as the user would.
  static void Choose(CertificateManagerDlg &manager, const std::string &path, int format) {
    // Path and format are captured by value because the chooser runs later, inside the click on
    // Import, when the arguments of this call may be gone.
    manager.SetImportFileChooser([path, format](wxWindow *) {
      return Choice{true, wxString::FromUTF8(path), format};
    });
  }
  // Import clicked; returns once the worker, if one started, has finished.
  void Import(CertificateManagerDlg &manager) {
    // The click comes back only after the chooser and a password dialog, if one is shown, have
    // closed, so their answers must be set up before Import is called.
    Click(manager, "ID_BTN_IMPORT");
    // A failed ASSERT leaves only this helper; the calling test goes on with its own checks.
    ASSERT_TRUE(WaitForWorker(manager));
    // Checked here so that success, refusal and cancellation are held to the same rule: polling
    // paused for the import runs again at its end.
    EXPECT_FALSE(Frame().IsPollingPaused());
  }
  std::string SelectedText(const CertificateManagerDlg &manager) {
    const wxTreeItemId item = manager.SelectedItem();
    // Without a selection the result is an empty string, since the tree must not be asked for the
    // text of an invalid item.
    return item.IsOk() ? manager.Tree().GetItemText(item).utf8_string() : std::string();
  }
  // An attribute the object lacks comes back as empty bytes, just like one stored empty, so two
  // missing attributes compare equal.
  static Bytes Attribute(const simtoken::TokenObject &object, unsigned long type) {
    const auto found = object.attributes.find(type);
    return found == object.attributes.end() ? Bytes() : Bytes(found->second.begin(), found->second.end());
  }
};

TEST_F(CertificateImportGui, ACerFileBecomesAPairedCertificateThatIsSelected) {
  StartLoggedIn();
  // This pair comes first in the store, which makes the imported certificate and its public key
  // entry 1 of their lists.
  Sim("add-cert", {"--subject", "Already There", "--issuer", "CA"});
  auto key = importtest::MakeRsaKey(2048);
  const Bytes der = importtest::MakeCertificate(key.get(), {"Imported One", "1267"});
  const std::string path = File("one.cer", der);
  wxWindow *chooserParent = nullptr;
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    // This chooser runs in the middle of the import, so it can check the paused polling and the
    // preparing text, both gone again when the click returns.
    manager.SetImportFileChooser([&](wxWindow *parent) {
      chooserParent = parent;
      EXPECT_TRUE(Frame().IsPollingPaused()) << "the chooser is shown with polling paused";
      EXPECT_EQ(manager.InfoText(), "Preparing to import a certificate . . .");
      return Choice{true, wxString::FromUTF8(path), kFormatCer};
    });
    Import(manager);
    EXPECT_EQ(chooserParent, &manager);
    EXPECT_EQ(manager.InfoText(), "Certificate has been imported successfully.");
    // The imported certificate gets a public key row but no private one: a .cer file holds no
    // private key, while the public key can be taken from the certificate itself.
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"Already There [CA]", "  Public Key", "  Private Key",
                                                      "Imported One [Imported One]", "  Public Key"}));
    EXPECT_EQ(SelectedText(manager), "Imported One [Imported One]") << "the last row is selected";
    EXPECT_TRUE(Enabled(manager, "ID_BTN_VIEW"));
    EXPECT_FALSE(manager.IsBusy());
  });
  const auto certificates = Objects(CKO_CERTIFICATE);
  const auto keys = Objects(CKO_PUBLIC_KEY);
  ASSERT_EQ(certificates.size(), 2u);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(Attribute(certificates[1], CKA_VALUE), der);
  EXPECT_EQ(Attribute(certificates[1], CKA_SERIAL_NUMBER), importtest::SerialDer(der));
  // The length is tested before the two IDs are compared, so that two missing IDs cannot pass as
  // equal. The common ID is what ties the key to its certificate.
  EXPECT_EQ(Attribute(certificates[1], CKA_ID).size(), kImportIdSize);
  EXPECT_EQ(Attribute(certificates[1], CKA_ID), Attribute(keys[1], CKA_ID));
  // Compared with the generated key and not with the certificate, so a modulus misread from the
  // file would show.
  EXPECT_EQ(Attribute(keys[1], CKA_MODULUS), importtest::ModulusOf(key.get()));
}

TEST_F(CertificateImportGui, APkcs7FileImportsEveryCertificateInItsOrder) {
  StartLoggedIn();
  std::vector<Bytes> certificates;
  for (const char *name : {"First", "Second", "Third"}) {
    auto key = importtest::MakeRsaKey(1024);
    // All three carry the serial 0A and differ in name and key. Each must be stored, so an equal
    // serial alone does not make a duplicate.
    certificates.push_back(importtest::MakeCertificate(key.get(), {name, "0A"}));
  }
  const std::string path = File("three.p7b", importtest::MakePkcs7(certificates));
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    Choose(manager, path, kFormatP7b);
    Import(manager);
    EXPECT_EQ(manager.InfoText(), "Certificate has been imported successfully.");
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"First [First]", "  Public Key", "Second [Second]",
                                                      "  Public Key", "Third [Third]", "  Public Key"}));
    EXPECT_EQ(SelectedText(manager), "Third [Third]");
  });
  const auto stored = Objects(CKO_CERTIFICATE);
  ASSERT_EQ(stored.size(), 3u);
  // Entry i on the token must equal certificate i of the file, byte for byte; a reversed or sorted
  // import would fail here even with three good rows.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(Attribute(stored[i], CKA_VALUE), certificates[i]) << i;
}

// Files that yield nothing: the text says why, the token is unchanged, the manager usable.
TEST_F(CertificateImportGui, RefusedFilesStoreNothingAndSayWhy) {
  StartLoggedIn();
  auto rsa = importtest::MakeRsaKey(1024);
  auto ec = importtest::MakeEcKey();
  const Bytes der = importtest::MakeCertificate(rsa.get());
  const std::string pfx = Root() + "/bundle.pfx";
  simtest::WritePkcs12(pfx, "pw");
  // A folder exists under its path but cannot be read as a file, so it must end like the missing
  // file and not as a bad certificate.
  std::filesystem::create_directory(Root() + "/folder.cer");
  // The format is the filter entry chosen and may disagree with the file: PfxReadAsP7b offers a
  // PFX file under the P7B entry and is refused as invalid. Corrupt is a good certificate cut to
  // its first 40 bytes. The last two cases cannot be read at all and get the other text.
  const struct {
    const char *name;
    std::string path;
    int format;
    const char *info;
  } cases[] = {
      {"PemNamedCer", File("pem.cer", importtest::ToPem(der)), kFormatCer,
       "Failed to import the certificate. Certificate file has invalid attributes."},
      {"Corrupt", File("corrupt.cer", Bytes(der.begin(), der.begin() + 40)), kFormatCer,
       "Failed to import the certificate. Certificate file has invalid attributes."},
      {"NotRsa", File("ec.cer", importtest::MakeCertificate(ec.get())), kFormatCer,
       "Failed to import the certificate. Certificate file has invalid attributes."},
      {"PfxReadAsP7b", pfx, kFormatP7b, "Failed to import the certificate. Certificate file has invalid attributes."},
      {"Missing", Root() + "/missing.cer", kFormatCer, "Failed to import the certificate. Unable to open the specified file."},
      {"AFolder", Root() + "/folder.cer", kFormatCer, "Failed to import the certificate. Unable to open the specified file."},
  };
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    // All cases share one manager, so each one after the first also shows that the refusal before
    // it left the import usable.
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      Choose(manager, c.path, c.format);
      Import(manager);
      EXPECT_EQ(manager.InfoText(), c.info);
      EXPECT_TRUE(Rows(manager).empty());
      EXPECT_TRUE(Enabled(manager, "ID_BTN_IMPORT")) << "the controls are enabled again";
    }
  });
  // Looks at objects of every class, so a key stored without its certificate would be found too.
  EXPECT_TRUE(TokenNow().objects.empty());
}

TEST_F(CertificateImportGui, CancellingTheChooserImportsNothing) {
  StartLoggedIn();
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    // A default Choice stands for the cancelled chooser; the tests that do pick a file set its
    // first member to true.
    manager.SetImportFileChooser([](wxWindow *) { return Choice{}; });
    Import(manager);
    EXPECT_EQ(manager.InfoText(), "No certificate has been imported because the operation was cancelled. ");
    EXPECT_TRUE(Enabled(manager, "ID_BTN_IMPORT"));
  });
  EXPECT_TRUE(TokenNow().objects.empty());
}

TEST_F(CertificateImportGui, APfxFileTakesItsPasswordFromThePasswordDialog) {
  StartLoggedIn();
  const std::string path = Root() + "/bundle.p12";
  // The return value is the DER of the bundled certificate, kept to compare with the stored value
  // at the end.
  const std::string der = simtest::WritePkcs12(path, "s3cret", {true, true, "Bundled"});
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    Choose(manager, path, kFormatP12);

    // Cancel: nothing goes to the module.
    Password().Cancel();
    Import(manager);
    EXPECT_EQ(manager.InfoText(), "No certificate has been imported because the operation was cancelled. ");
    EXPECT_TRUE(Objects(CKO_CERTIFICATE).empty());

    // A wrong password.
    Password().Type("wrong");
    Import(manager);
    EXPECT_EQ(manager.InfoText(), "Failed to import the certificate. The specified password is incorrect.");
    EXPECT_TRUE(TokenNow().objects.empty());

    // OK on an empty field keeps the dialog open with its text; then the right password.
    Password().Type("");
    // Two answers are queued for a single import: the first OK on the empty field leaves the
    // dialog open, and the same dialog then takes the second answer.
    Password().Type("s3cret");
    Import(manager);
    EXPECT_EQ(manager.InfoText(), "Certificate has been imported successfully.");
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"Bundled [Bundled]", "  Public Key", "  Private Key"}));
  });
  const auto &seen = Password().SeenDialogs();
  // One entry for each answer: cancel, wrong, empty, right. Entry 3 is the dialog met again after
  // the empty OK, so it alone is expected to carry the request for a password, while entry 0
  // starts with no status.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].title, "TAVLEN");
  EXPECT_EQ(seen[0].header, "P12/PFX Password Required\nPlease enter the password used to protect the certificate.");
  EXPECT_EQ(seen[0].status, "");
  EXPECT_EQ(seen[3].status, "Please input the password.");
  const auto certificates = Objects(CKO_CERTIFICATE);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(Attribute(certificates[0], CKA_VALUE), Bytes(der.begin(), der.end()));
}

TEST_F(CertificateImportGui, ATokenPulledWhileThePasswordIsAskedEndsTheDialogAndTheManager) {
  StartLoggedIn();
  const std::string path = Root() + "/bundle.pfx";
  simtest::WritePkcs12(path, "s3cret");
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    Choose(manager, path, kFormatPfx);
    // Must be armed before the click, which does not return while the password dialog is open.
    PullTokenWhenOpen(LogInDlg::kPasswordId);
    Click(manager, "ID_BTN_IMPORT");
    EXPECT_EQ(wxWindow::FindWindowById(LogInDlg::kPasswordId), nullptr);
    EXPECT_FALSE(manager.IsWorkerRunning()) << "nothing is imported";
    EXPECT_EQ(manager.InfoText(), "Preparing to import a certificate . . .")
        << "abandoned: neither an import nor a cancellation told";
    // The manager ends later than the password dialog, from the event loop, so the test waits up
    // to ten seconds for it.
    EXPECT_TRUE(RunUntil([&] { return !manager.IsModal(); }, std::chrono::seconds(10)));
  });
  EXPECT_TRUE(RunUntil([&] { return TreeShows({"Reader A [No Card Present]"}); }));
  EXPECT_TRUE(Frame().IsEnabled());
}

// The module reads the password as UTF-8, as the tools that make such files write it.
TEST_F(CertificateImportGui, APasswordBeyondAsciiReachesTheModuleAsUtf8) {
  StartLoggedIn();
  // Eight characters in eleven bytes: the second character takes two bytes in UTF-8 and the last,
  // the euro sign, three. The euro sign has no place in Latin-1, so a detour through that encoding
  // would lose it.
  const std::string password = "J\xC3\xBCrgen \xE2\x82\xAC";
  const std::string path = Root() + "/bundle.pfx";
  simtest::WritePkcs12(path, password);
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    Choose(manager, path, kFormatPfx);
    // The dialog receives characters, not bytes. The import has to turn them back into the same
    // eleven bytes the file was written with, or the password would not match.
    Password().Type(wxString::FromUTF8(password));
    Import(manager);
    EXPECT_EQ(manager.InfoText(), "Certificate has been imported successfully.");
  });
  EXPECT_EQ(Objects(CKO_CERTIFICATE).size(), 1u);
}

// The token fills up at the second certificate: the first pair stays, no stray key, and the
// tree shows what is on the token.
TEST_F(CertificateImportGui, ATokenThatFillsUpShowsTheFinishedPairs) {
  StartLoggedIn();
  auto small = importtest::MakeRsaKey(1024);
  auto large = importtest::MakeRsaKey(3072);
  const Bytes first = importtest::MakeCertificate(small.get(), {"Fits", "01"});
  const Bytes second = importtest::MakeCertificate(large.get(), {"Does not fit", "02"});
  const std::string path = File("two.p7c", importtest::MakePkcs7({first, second}));
  // Leaves 600 bytes beyond the first certificate, enough for its public key with a 128-byte
  // modulus. The second certificate holds a 3072-bit modulus and a signature by the same key, 384
  // bytes each, so it needs more than 768 bytes and cannot fit.
  ChangeToken([&](simtoken::Token &token) {
    token.totalPublicMemory = static_cast<unsigned long>(first.size() + 600);
  });
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    Choose(manager, path, kFormatP7c);
    Import(manager);
    EXPECT_EQ(manager.InfoText(), "Failed to import the certificate. Token already has the maximum number of certificates.");
    EXPECT_EQ(Rows(manager), (std::vector<std::string>{"Fits [Fits]", "  Public Key"}));
  });
  EXPECT_EQ(Objects(CKO_CERTIFICATE).size(), 1u);
  // A second public key here would be one left behind by the certificate that did not fit.
  EXPECT_EQ(Objects(CKO_PUBLIC_KEY).size(), 1u);
}

// The login is checked again once a file is chosen (before the chooser: the table of all
// three actions).
TEST_F(CertificateImportGui, ALoginLostWhileChoosingEndsTheManager) {
  StartLoggedIn();
  const std::string path = File("one.cer", importtest::MakeCertificate(importtest::MakeRsaKey(1024).get()));
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    manager.SetImportFileChooser([&](wxWindow *) {
      // The logout falls between the check made before the chooser and the one made after it, so
      // only the later check can notice it.
      Sim("logout");
      return Choice{true, wxString::FromUTF8(path), kFormatCer};
    });
    Click(manager, "ID_BTN_IMPORT");
    EXPECT_FALSE(manager.IsModal()) << "ended with wxID_ABORT";
  });
  EXPECT_EQ(StatusText(), "Certificate Manager has been closed. Token has been automatically logged out.");
  EXPECT_FALSE(Record().IsLoggedIn());
  // The chosen file is a good certificate, so the empty token shows that the lost login stopped
  // the import.
  EXPECT_TRUE(TokenNow().objects.empty());
}

// The real open-file dialog, shown on the display: its title and filters, closed with Escape.
// With TAVLEN_SCREENSHOT_DIR set, the screen is captured while it is open.
TEST_F(CertificateImportGui, TheRealChooserOffersTheFiveFormats) {
  StartLoggedIn();
  wxString message;
  wxString wildcard;
  long style = 0;
  int ticks = 0;
  ShownDialogs shown;
  // The hook has to be registered before the click, because it notes only dialogs entered from
  // then on.
  shown.Register();
  wxTimer look;
  look.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
    auto *chooser = shown.Last<wxFileDialog>();
    // Ticks without an open-file dialog are not counted, so the numbers below measure the time
    // since the chooser was first seen.
    if (!chooser) return;
    ++ticks;
    if (ticks == 1) {
      message = chooser->GetMessage();
      wildcard = chooser->GetWildcard();
      style = chooser->GetWindowStyleFlag();
    } else if (ticks == 10) {
      // Tick 10 comes about half a second after the dialog is first seen, at 50 ms a tick, which
      // gives it time to be painted before the capture.
      if (const char *folder = std::getenv("TAVLEN_SCREENSHOT_DIR")) {
        const std::string command = std::string("import -window root '") + folder + "/import-chooser.png'";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
      }
      chooser->Raise();
      wxUIActionSimulator().Char(WXK_ESCAPE);
    } else if (ticks == 60) {
      // The key went elsewhere (no window manager gives the focus): end it as Cancel does.
      chooser->EndModal(wxID_CANCEL);
    }
  });
  // Started before the manager opens: the click on Import is held up while the chooser is shown,
  // so reading and closing it is left to timer events served by the dialog's own loop.
  look.Start(50);
  OpenCertificateManager([&](CertificateManagerDlg &manager) {
    Click(manager, "ID_BTN_IMPORT");
    EXPECT_EQ(manager.InfoText(), "No certificate has been imported because the operation was cancelled. ");
    EXPECT_FALSE(Frame().IsPollingPaused());
  });
  look.Stop();
  shown.Unregister();
  // The count stops when the dialog closes. Below 60 the Escape key ended it; at 60, about three
  // seconds, the timer did. Both pass, and the property tells them apart.
  RecordProperty("closed_by_key", ticks < 60 ? "yes" : "no");
  EXPECT_GE(ticks, 1) << "no open-file dialog was shown";
  EXPECT_EQ(message, "Import Certificate");
  // The filter is compared whole, so the order of its entries counts as well as their wording.
  EXPECT_EQ(wildcard, kImportFileFilter);
  EXPECT_TRUE(style & wxFD_OPEN);
  EXPECT_TRUE(style & wxFD_FILE_MUST_EXIST);
  EXPECT_TRUE(TokenNow().objects.empty());
}

}  // namespace
}  // namespace managertest
