// Certificate files imported onto a simulated token through the module, checked on the
// token afterwards.
#include "app/managers/certificate_import.h"

#include "memory_scan.h"
#include "token_fixture.h"
#include "pkcs12_file.h"
#include "token/messages.h"
#include "token/random_pin.h"

#include "vendor/veld_pkcs11.h"

#include <gtest/gtest.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <set>

namespace {

using importtest::Bytes;
class CertificateImport : public importtest::TokenTest {};

TEST_F(CertificateImport, ACerFileBecomesAPublicKeyAndACertificateSharingOneId)
{
  auto key = importtest::MakeRsaKey(2048);
  auto ca = importtest::MakeRsaKey(2048);
  const Bytes der =
      importtest::MakeIssuedCertificate(key.get(), {"Jürgen Zertifikat", "00FF10"}, ca.get(), "Issuing CA");
  ASSERT_NE(importtest::IssuerDer(der), importtest::SubjectDer(der));
  ASSERT_EQ(ImportCerOrP7Certificate(*m_cryptoki, m_session, File("one.cer", der), true), CKR_OK);

  const auto objects = Objects();
  ASSERT_EQ(objects.size(), 2u);
  const auto &publicKey = objects[0];
  const auto &certificate = objects[1];
  EXPECT_EQ(UlongAttribute(publicKey, CKA_CLASS), CKO_PUBLIC_KEY);
  EXPECT_EQ(UlongAttribute(certificate, CKA_CLASS), CKO_CERTIFICATE);

  const Bytes id = Attribute(publicKey, CKA_ID);
  EXPECT_EQ(id.size(), 20u);
  EXPECT_EQ(Attribute(certificate, CKA_ID), id);
  EXPECT_EQ(Attribute(publicKey, CKA_MODULUS), importtest::ModulusOf(key.get()));
  EXPECT_EQ(Attribute(publicKey, CKA_PUBLIC_EXPONENT), (Bytes{0x01, 0x00, 0x01, 0x00}));
  EXPECT_EQ(UlongAttribute(publicKey, CKA_MODULUS_BITS), 2048u);
  EXPECT_EQ(Attribute(publicKey, CKA_PRIVATE), Bytes{CK_TRUE});
  EXPECT_EQ(Attribute(publicKey, CKA_VERIFY), Bytes{CK_TRUE});
  const std::string label = "Jürgen Zertifikat";
  EXPECT_EQ(Attribute(publicKey, CKA_LABEL), Bytes(label.begin(), label.end()));
  EXPECT_EQ(Attribute(certificate, CKA_LABEL), Bytes(label.begin(), label.end()));

  EXPECT_EQ(Attribute(certificate, CKA_VALUE), der);
  EXPECT_EQ(Attribute(certificate, CKA_SERIAL_NUMBER), importtest::SerialDer(der));
  EXPECT_EQ(Attribute(certificate, CKA_SERIAL_NUMBER), (Bytes{0x02, 0x03, 0x00, 0xFF, 0x10}));
  EXPECT_EQ(Attribute(certificate, CKA_SUBJECT), importtest::SubjectDer(der));
  EXPECT_EQ(Attribute(certificate, CKA_ISSUER), importtest::IssuerDer(der));
}

TEST_F(CertificateImport, APkcs7FileStoresEachCertificateAfterItsPublicKey)
{
  std::vector<Bytes> certificates;
  std::vector<importtest::KeyPtr> keys;
  for (const char *name : {"Alpha", "Beta", "Gamma"}) {
    keys.push_back(importtest::MakeRsaKey(1024));
    certificates.push_back(importtest::MakeCertificate(keys.back().get(), {name, "2A"}));
  }
  const std::string path = File("three.p7b", importtest::MakePkcs7(certificates));
  ASSERT_EQ(ImportCerOrP7Certificate(*m_cryptoki, m_session, path, false), CKR_OK);

  const auto objects = Objects();
  ASSERT_EQ(objects.size(), 6u);
  std::set<Bytes> ids;
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto &publicKey = objects[2 * i];
    const auto &certificate = objects[2 * i + 1];
    ASSERT_EQ(UlongAttribute(publicKey, CKA_CLASS), CKO_PUBLIC_KEY);
    ASSERT_EQ(UlongAttribute(certificate, CKA_CLASS), CKO_CERTIFICATE);
    EXPECT_EQ(Attribute(certificate, CKA_VALUE), certificates[i]);
    EXPECT_EQ(Attribute(publicKey, CKA_MODULUS), importtest::ModulusOf(keys[i].get()));
    EXPECT_EQ(Attribute(certificate, CKA_ID), Attribute(publicKey, CKA_ID));
    ids.insert(Attribute(publicKey, CKA_ID));
  }
  EXPECT_EQ(ids.size(), 3u);
}

// Files that must leave the token as it was, with the code the user is told.
TEST_F(CertificateImport, RefusedFilesWriteNothing)
{
  auto rsa = importtest::MakeRsaKey(1024);
  auto ec = importtest::MakeEcKey();
  const Bytes good = importtest::MakeCertificate(rsa.get());
  Bytes corrupt = good;
  corrupt.resize(corrupt.size() / 2);
  struct Case {
    const char *name;
    Bytes bytes;
    bool isCer;
  };
  const Case cases[] = {
      {"pem.cer", importtest::ToPem(good), true},
      {"ec.cer", importtest::MakeCertificate(ec.get()), true},
      {"mixed.p7b", importtest::MakePkcs7({good, importtest::MakeCertificate(ec.get())}), false},
      {"corrupt.cer", corrupt, true},
      {"corrupt.p7c", corrupt, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ImportCerOrP7Certificate(*m_cryptoki, m_session, File(c.name, c.bytes), c.isCer),
              CKR_TRV_CERT_FILE_ATTRIBUTES);
    EXPECT_TRUE(Objects().empty());
  }
  EXPECT_EQ(ImportCerOrP7Certificate(*m_cryptoki, m_session, m_root.Path() + "/missing.cer", true),
            CKR_TRV_CANNOT_OPEN_FILE);
}

TEST_F(CertificateImport, ATokenThatFillsUpKeepsTheFinishedPairsAndNoStrayKey)
{
  auto small = importtest::MakeRsaKey(1024);
  auto large = importtest::MakeRsaKey(3072);
  const Bytes first = importtest::MakeCertificate(small.get(), {"Fits", "01"});
  const Bytes second = importtest::MakeCertificate(large.get(), {"Does not fit", "02"});
  // Room for the first certificate object, not for both.
  LimitPublicMemory(static_cast<unsigned long>(first.size() + 600));
  const std::string path = File("two.p7b", importtest::MakePkcs7({first, second, first}));
  EXPECT_EQ(ImportCerOrP7Certificate(*m_cryptoki, m_session, path, false), CKR_DEVICE_MEMORY);

  const auto keys = ObjectsOfClass(CKO_PUBLIC_KEY);
  const auto certificates = ObjectsOfClass(CKO_CERTIFICATE);
  ASSERT_EQ(certificates.size(), 1u);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(Attribute(certificates[0], CKA_VALUE), first);
  EXPECT_EQ(Attribute(keys[0], CKA_ID), Attribute(certificates[0], CKA_ID));
  EXPECT_EQ(Attribute(keys[0], CKA_MODULUS), importtest::ModulusOf(small.get()));
}

TEST_F(CertificateImport, APfxFileGoesWholeToTheModuleWithItsPassword)
{
  const std::string path = m_root.Path() + "/bundle.pfx";
  const std::string der = simtest::WritePkcs12(path, "s3cret password");

  EXPECT_EQ(ImportPfxCertificate(*m_cryptoki, m_session, path, "wrong"), CKR_PIN_INCORRECT);
  EXPECT_TRUE(Objects().empty());

  ASSERT_EQ(ImportPfxCertificate(*m_cryptoki, m_session, path, wxString::FromUTF8("s3cret password")),
            CKR_OK);
  const auto certificates = ObjectsOfClass(CKO_CERTIFICATE);
  ASSERT_EQ(certificates.size(), 1u);
  EXPECT_EQ(Attribute(certificates[0], CKA_VALUE), Bytes(der.begin(), der.end()));
  EXPECT_EQ(ObjectsOfClass(CKO_PRIVATE_KEY).size(), 1u);
  EXPECT_EQ(ObjectsOfClass(CKO_PUBLIC_KEY).size(), 1u);
}

// The module reads the password as UTF-8 (so do the tools that make PKCS#12 files, for the
// MAC and for the key's encryption alike); the wrapper carries one byte per character.
TEST_F(CertificateImport, APasswordBeyondAsciiGoesAsItsUtf8Bytes)
{
  const std::string utf8 = "J\xC3\xBCrgen \xE2\x82\xAC";
  const wxString password = wxString::FromUTF8(utf8);
  const wxString bytes = PasswordForModule(password);
  ASSERT_EQ(bytes.length(), utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    EXPECT_EQ(static_cast<unsigned>(bytes[i].GetValue()), static_cast<unsigned char>(utf8[i])) << i;
  }
  EXPECT_EQ(PasswordForModule("plain"), "plain");

  const std::string path = m_root.Path() + "/accented.pfx";
  simtest::WritePkcs12(path, utf8);
  // The characters' low bytes alone, as the wrapper makes them, do not open the file.
  EXPECT_NE(m_cryptoki->LoadCertificate(m_session, path, password), CKR_OK);
  EXPECT_TRUE(Objects().empty());
  EXPECT_EQ(ImportPfxCertificate(*m_cryptoki, m_session, path, password), CKR_OK);
  EXPECT_EQ(ObjectsOfClass(CKO_CERTIFICATE).size(), 1u);
}

// Secrets are held here only shifted by this much, so that the test's own copy is never found.
constexpr unsigned char kShift = 0x23;

std::string Shifted(const std::string &plain)
{
  std::string shifted;
  for (const char c : plain) shifted.push_back(static_cast<char>(c + kShift));
  return shifted;
}

// The shifted text as the string classes hold it in memory: one 32-bit unit for each element.
std::string AsWideUnits(const std::string &shifted)
{
  const char zero = static_cast<char>(kShift);
  std::string wide;
  for (const char c : shifted) wide.append({c, zero, zero, zero});
  return wide;
}

// A password of this run only, beyond ASCII so that its UTF-8 bytes, which the module gets,
// differ from its characters.
std::string FreshShiftedUtf8Password()
{
  unsigned char random[30] = {};
  EXPECT_EQ(RAND_bytes(random, sizeof random), 1);
  std::string plain = "\xC3\xA9";
  for (const unsigned char byte : random) plain.push_back(static_cast<char>('a' + byte % 26));
  OPENSSL_cleanse(random, sizeof random);
  std::string shifted = Shifted(plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  return shifted;
}

std::string Unshifted(const std::string &shifted)
{
  std::string plain;
  for (const char c : shifted) plain.push_back(static_cast<char>(c - kShift));
  return plain;
}

TEST_F(CertificateImport, NoCopyOfThePfxPasswordIsLeftOnceTheImportIsDone)
{
  if (!testsupport::CanSearchMemory()) GTEST_SKIP() << "the sanitizer's shadow memory is too large to search";
  const std::string shiftedUtf8 = FreshShiftedUtf8Password();
  const std::string path = m_root.Path() + "/secret.pfx";
  {
    std::string utf8 = Unshifted(shiftedUtf8);
    simtest::WritePkcs12(path, utf8);
    wxString password = wxString::FromUTF8(utf8);
    OPENSSL_cleanse(utf8.data(), utf8.size());
    ASSERT_EQ(ImportPfxCertificate(*m_cryptoki, m_session, path, password), CKR_OK);
    WipeString(password);
  }
  // The bytes as the module reads them, and the one-byte-per-character text they are carried
  // in on their way there. The allocator writes its own links over the first 16 bytes of a
  // block it takes back, so only what follows them is looked for.
  EXPECT_EQ(testsupport::FindInWritableMemory(shiftedUtf8.substr(16), kShift), "");
  EXPECT_EQ(testsupport::FindInWritableMemory(AsWideUnits(shiftedUtf8).substr(16), kShift), "");
  EXPECT_EQ(ObjectsOfClass(CKO_CERTIFICATE).size(), 1u);
}

// The filter entry chosen decides the road, whatever the file's name says.
TEST_F(CertificateImport, TheChosenFormatDecidesHowTheFileIsRead)
{
  const std::string pfx = m_root.Path() + "/bundle.pfx";
  simtest::WritePkcs12(pfx, "pw");
  auto key = importtest::MakeRsaKey(1024);
  const std::string cer = File("plain.cer", importtest::MakeCertificate(key.get()));
  struct Case {
    int format;
    std::string path;
    CK_RV expected;
    std::size_t objects;  // on the token afterwards, counted from an empty one
  };
  const Case cases[] = {
      {kFormatP7b, pfx, CKR_TRV_CERT_FILE_ATTRIBUTES, 0},
      {kFormatCer, pfx, CKR_TRV_CERT_FILE_ATTRIBUTES, 0},
      {kFormatP12, cer, CKR_DATA_INVALID, 0},
      {kFormatP7c, cer, CKR_TRV_CERT_FILE_ATTRIBUTES, 0},
      {5, cer, CKR_ARGUMENTS_BAD, 0},
      {kFormatCer, cer, CKR_OK, 2},
      {kFormatP12, pfx, CKR_OK, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " " + c.path);
    EXPECT_EQ(ImportCertificateFile(*m_cryptoki, m_session, c.format, c.path, "pw"), c.expected);
    EXPECT_EQ(Objects().size(), c.objects);
  }
}

TEST(ImportFailureText, CertificateCodesGetTheCertificateWording)
{
  struct Case {
    CK_RV rv;
    const char *text;
  };
  const Case cases[] = {
      {CKR_PIN_INCORRECT, "Failed to import the certificate. The specified password is incorrect."},
      {CKR_DEVICE_MEMORY, "Failed to import the certificate. Token already has the maximum number of certificates."},
      {CKR_TRV_CERT_FILE_ATTRIBUTES, "Failed to import the certificate. Certificate file has invalid attributes."},
      {CKR_TRV_CANNOT_OPEN_FILE, "Failed to import the certificate. Unable to open the specified file."},
      {CKR_TRV_CERT_NOT_FOUND, "Failed to import the certificate. Certificate is not found."},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ImportFailureText(c.rv), c.text) << std::hex << c.rv;
  }
  // Any other code is worded as the module's failures are everywhere else.
  for (CK_RV rv : {CKR_USER_NOT_LOGGED_IN, CKR_DEVICE_REMOVED, CKR_GENERAL_ERROR}) {
    EXPECT_EQ(ImportFailureText(rv), GetCryptokiErrorMessage(rv, "Failed to import the certificate.")) << rv;
  }
}

}  // namespace
