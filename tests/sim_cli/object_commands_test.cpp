// velda-sim add-cert and add-data: the objects they put on a token, read back from the
// shared device state, and the input they refuse.
#include "platform/program_path.h"
#include "simtoken/objects.h"
#include "simtoken/state_store.h"
#include "vendor/veld_pkcs11.h"

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Runs velda-sim as a separate process on a root of its own, named with --root, and reads the
// result back through StateStore. Each test starts with one reader that holds a token without
// objects.
class ObjectCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name into this array, so it cannot be a pointer to a literal. The
    // root is a subfolder that does not exist yet; setup creates it, and the reader must be there
    // before a token can go in.
    char pattern[] = "/tmp/velda-sim-objects-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    root_ = folder_ + "/root";
    ASSERT_EQ(Run({"setup"}), 0);
    ASSERT_EQ(Run({"add-reader", "Reader A"}), 0);
    ASSERT_EQ(Run({"insert", "Reader A", "--label", "OBJECTS"}), 0);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // The exit code; the output goes nowhere.
  int Run(const std::vector<std::string> &args) const {
    // Single quotes keep "Reader A" one word and let an empty argument through as ''. A word that
    // holds a single quote would end the quoting early, so the arguments must have none.
    std::string command = "'" + platform::ProgramFolder() + "/velda-sim' --root '" + root_ + "'";
    for (const auto &arg : args) command += " '" + arg + "'";
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    // A process ended by a signal has no exit code; -1 matches none of the codes the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Returns a copy, read through a new store, so an earlier result stays as it was while later
  // commands change the state. The first reader must hold a token.
  std::vector<simtoken::TokenObject> Objects() {
    simtoken::StateStore store(root_);
    return store.Read().readers.at(0).token->objects;
  }
  static unsigned long ClassOf(const simtoken::TokenObject &object) {
    // An object without a class gets a value that equals none of the expected classes, so the
    // comparison fails.
    return simtoken::UlongAttribute(object, CKA_CLASS).value_or(~0UL);
  }
  static std::string CommonName(const simtoken::Bytes &der) {
    // d2i_X509_NAME moves the pointer it is given, hence the local cursor. The name it returns
    // belongs to the caller and is freed below. Bytes that do not parse, or a name without a
    // common name, give an empty string.
    const unsigned char *cursor = der.data();
    X509_NAME *name = d2i_X509_NAME(nullptr, &cursor, static_cast<long>(der.size()));
    if (!name) return {};
    char text[256] = {};
    X509_NAME_get_text_by_NID(name, NID_commonName, text, sizeof text);
    X509_NAME_free(name);
    return text;
  }

  std::string folder_;
  std::string root_;
};

TEST_F(ObjectCommandsTest, AddCertPutsACertificateWithItsPairSharingOneId) {
  ASSERT_EQ(Run({"add-cert", "Reader A", "--subject", "Alice", "--issuer", "Issuing CA", "--default"}), 0);
  const auto objects = Objects();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(ClassOf(objects[0]), CKO_CERTIFICATE);
  EXPECT_EQ(ClassOf(objects[1]), CKO_PUBLIC_KEY);
  EXPECT_EQ(ClassOf(objects[2]), CKO_PRIVATE_KEY);
  EXPECT_EQ(CommonName(objects[0].attributes.at(CKA_SUBJECT)), "Alice");
  EXPECT_EQ(CommonName(objects[0].attributes.at(CKA_ISSUER)), "Issuing CA");
  EXPECT_EQ(objects[0].attributes.at(CKA_TRV_DEFAULT_CERTIFICATE), simtoken::Bytes{1});
  EXPECT_FALSE(objects[0].attributes.at(CKA_VALUE).empty());
  // The shared ID is what ties the certificate to its two keys, and the equal modulus shows that
  // the keys are one pair.
  EXPECT_EQ(objects[0].attributes.at(CKA_ID), objects[1].attributes.at(CKA_ID));
  EXPECT_EQ(objects[1].attributes.at(CKA_ID), objects[2].attributes.at(CKA_ID));
  EXPECT_EQ(objects[1].attributes.at(CKA_MODULUS), objects[2].attributes.at(CKA_MODULUS));
}

TEST_F(ObjectCommandsTest, OptionsChooseTheObjectsAndTheirId) {
  const struct {
    std::vector<std::string> options;
    std::vector<unsigned long> classes;
  } cases[] = {
      {{"--no-cert", "--id", "0A1B"}, {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}},
      {{"--keys", "none"}, {CKO_CERTIFICATE}},
      {{"--keys", "private"}, {CKO_CERTIFICATE, CKO_PRIVATE_KEY}},
  };
  // All cases add to the same token, so the count runs 0, 2, 3, 5 and the classes of a case are
  // looked up from where the previous one ended.
  std::size_t before = 0;
  for (const auto &c : cases) {
    std::vector<std::string> args{"add-cert", "Reader A"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(Run(args), 0) << c.options[0];
    const auto objects = Objects();
    ASSERT_EQ(objects.size(), before + c.classes.size());
    for (std::size_t i = 0; i < c.classes.size(); ++i) EXPECT_EQ(ClassOf(objects[before + i]), c.classes[i]);
    before = objects.size();
  }
  // The first case ran without a certificate, so object 0 is its public key. The hex text 0A1B has
  // become two bytes.
  EXPECT_EQ(Objects()[0].attributes.at(CKA_ID), (simtoken::Bytes{0x0A, 0x1B}));
}

TEST_F(ObjectCommandsTest, AddCertTakesAPfxFileWithItsPassword) {
  // A PFX file as another program makes it.
  const std::string key = folder_ + "/key.pem";
  const std::string certificate = folder_ + "/cert.pem";
  const std::string pfx = folder_ + "/bundle.p12";
  // The openssl command line tool must be on the path; the key and certificate are made first
  // because the export reads both.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:1024 -nodes -subj /CN=FromFile -days 2 -keyout '" + key +
                         "' -out '" + certificate + "' >/dev/null 2>&1").c_str()), 0);
  ASSERT_EQ(std::system(("openssl pkcs12 -export -inkey '" + key + "' -in '" + certificate + "' -out '" + pfx +
                         "' -passout pass:secret >/dev/null 2>&1").c_str()), 0);
  // A wrong password counts as bad input, exit code 2. A file that is no PFX or does not exist
  // gives 1 further down, and neither adds an object.
  EXPECT_EQ(Run({"add-cert", "Reader A", "--pfx", pfx, "--password", "wrong"}), 2);
  EXPECT_TRUE(Objects().empty());
  ASSERT_EQ(Run({"add-cert", "Reader A", "--pfx", pfx, "--password", "secret"}), 0);
  const auto objects = Objects();
  ASSERT_EQ(objects.size(), 3u);
  EXPECT_EQ(CommonName(objects[0].attributes.at(CKA_SUBJECT)), "FromFile");

  const std::string notPfx = folder_ + "/not.p12";
  ASSERT_EQ(std::system(("echo nonsense > '" + notPfx + "'").c_str()), 0);
  EXPECT_EQ(Run({"add-cert", "Reader A", "--pfx", notPfx, "--password", "x"}), 1);
  EXPECT_EQ(Run({"add-cert", "Reader A", "--pfx", folder_ + "/missing.p12"}), 1);
  EXPECT_EQ(Objects().size(), 3u);
}

TEST_F(ObjectCommandsTest, AddDataPutsADataObject) {
  ASSERT_EQ(Run({"add-data", "Reader A", "--label", "Notes", "--application", "Tests", "--value", "hello"}), 0);
  const auto objects = Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(ClassOf(objects[0]), CKO_DATA);
  EXPECT_EQ(objects[0].attributes.at(CKA_LABEL), (simtoken::Bytes{'N', 'o', 't', 'e', 's'}));
  EXPECT_EQ(objects[0].attributes.at(CKA_VALUE), (simtoken::Bytes{'h', 'e', 'l', 'l', 'o'}));
}

// The refused IDs are an odd number of hex digits and letters that are not hex. --no-cert with
// --keys none would leave nothing to add. Since no case may leave an object behind, one check
// after the loop is enough.
TEST_F(ObjectCommandsTest, BadInputIsRefusedAndChangesNothing) {
  const std::vector<std::vector<std::string>> cases{
      {"add-cert", "Reader A", "--id", "ABC"},
      {"add-cert", "Reader A", "--id", "zz"},
      {"add-cert", "Reader A", "--keys", "both"},
      {"add-cert", "Reader A", "--no-cert", "--keys", "none"},
      {"add-cert", "Reader A", "--subject", ""},
      {"add-cert", "No Such Reader"},
      {"add-cert", "Reader A", "--unknown", "x"},
      {"add-data"},
  };
  for (const auto &args : cases) EXPECT_EQ(Run(args), 2) << args.back();
  EXPECT_TRUE(Objects().empty());
}

}  // namespace
