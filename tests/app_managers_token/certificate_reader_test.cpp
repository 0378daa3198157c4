// What the import reads from a certificate file: the record of each certificate, and a clear
// refusal of everything that is not a usable certificate.
#include "app/managers/certificate_reader.h"

#include "test_certificates.h"

#include "vendor/veld_pkcs11.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

using importtest::Bytes;

// Hands the bytes to the reader without a file on disk. For an empty vector data() may be null, so
// the reader can be given a null pointer with length 0.
CertificateReadResult Read(const Bytes &bytes, CertificateFileKind kind)
{
  return ReadCertificateBytes(bytes.data(), bytes.size(), kind);
}

TEST(CertificateReader, ACerFileGivesOneRecordOfTheCertificate)
{
  // 1032 bits make 129 bytes, so the size in the record has to come from this key and not from a
  // usual key length.
  auto key = importtest::MakeRsaKey(1032);
  const Bytes der = importtest::MakeCertificate(key.get(), {"Zoë Ünïcode", "80A1"});
  const CertificateReadResult result = Read(der, CertificateFileKind::Der);
  ASSERT_EQ(result.rv, CKR_OK);
  ASSERT_EQ(result.records.size(), 1u);
  const X509Info &record = result.records[0];
  EXPECT_EQ(record.value, der);
  EXPECT_EQ(record.modulus, importtest::ModulusOf(key.get()));
  EXPECT_EQ(record.modulusBits, 1032u);
  // 65537 is 0x010001, held with the lowest byte first and filled up to four bytes.
  EXPECT_EQ(record.publicExponent, (Bytes{0x01, 0x00, 0x01, 0x00}));
  // A serial whose first byte has the high bit set carries DER's leading zero.
  EXPECT_EQ(record.serialNumber, (Bytes{0x02, 0x03, 0x00, 0x80, 0xA1}));
  // The record keeps the whole DER INTEGER: tag 02, length 03, then the value 00 80 A1.
  EXPECT_EQ(record.serialNumber, importtest::SerialDer(der));
  EXPECT_EQ(record.subject, importtest::SubjectDer(der));
  EXPECT_EQ(record.issuer, record.subject);
  EXPECT_EQ(record.label, "Zoë Ünïcode");
  EXPECT_EQ(record.id.size(), kImportIdSize);
}

TEST(CertificateReader, ExponentAndModulusBitsFollowTheKey)
{
  struct Case {
    int bits;
    unsigned long exponent;
    Bytes exponentBytes;
  };
  // The exponent takes four bytes, lowest first, and eight once it no longer fits: 3 gives 03 00
  // 00 00, while 0x100000001 needs 33 bits. The 1001-bit key tells the exact bit count from a
  // rounded one: its modulus takes (1001 + 7) / 8 = 126 bytes, which would be 1008 bits.
  const Case cases[] = {
      {1001, 3, {0x03, 0x00, 0x00, 0x00}},
      {1024, 65537, {0x01, 0x00, 0x01, 0x00}},
      {1024, 0x100000001UL, {0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, exponent " + std::to_string(c.exponent));
    auto key = importtest::MakeRsaKey(c.bits, c.exponent);
    const CertificateReadResult result = Read(importtest::MakeCertificate(key.get()), CertificateFileKind::Der);
    ASSERT_EQ(result.rv, CKR_OK);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].publicExponent, c.exponentBytes);
    EXPECT_EQ(result.records[0].modulusBits, static_cast<CK_ULONG>(c.bits));
    EXPECT_EQ(result.records[0].modulus.size(), static_cast<std::size_t>((c.bits + 7) / 8));
  }
}

TEST(CertificateReader, APkcs7FileGivesEveryCertificateInOrderWithItsOwnId)
{
  // All three certificates share this key and the serial 01, so IDs made from the key or the
  // serial alone would collide below.
  auto key = importtest::MakeRsaKey(1024);
  std::vector<Bytes> certificates;
  for (const char *name : {"First", "Second", "Third"}) {
    certificates.push_back(importtest::MakeCertificate(key.get(), {name, "01"}));
  }
  const CertificateReadResult result = Read(importtest::MakePkcs7(certificates), CertificateFileKind::Pkcs7);
  ASSERT_EQ(result.rv, CKR_OK);
  ASSERT_EQ(result.records.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(result.records[i].value, certificates[i]);
  }
  EXPECT_EQ(result.records[0].label, "First");
  EXPECT_EQ(result.records[2].label, "Third");
  // All three pairs are compared, since two inequalities do not rule out that the first and the
  // third are equal.
  EXPECT_NE(result.records[0].id, result.records[1].id);
  EXPECT_NE(result.records[1].id, result.records[2].id);
  EXPECT_NE(result.records[0].id, result.records[2].id);
}

TEST(CertificateReader, ANonRsaKeyRefusesTheWholeFile)
{
  auto rsa = importtest::MakeRsaKey(1024);
  auto ec = importtest::MakeEcKey();
  const Bytes rsaCertificate = importtest::MakeCertificate(rsa.get());
  const Bytes ecCertificate = importtest::MakeCertificate(ec.get());
  EXPECT_EQ(Read(ecCertificate, CertificateFileKind::Der).rv, CKR_TRV_CERT_FILE_ATTRIBUTES);
  // The usable RSA certificate comes first in the file, so the empty record list shows that one
  // unusable certificate costs the whole file its records.
  const CertificateReadResult mixed =
      Read(importtest::MakePkcs7({rsaCertificate, ecCertificate}), CertificateFileKind::Pkcs7);
  EXPECT_EQ(mixed.rv, CKR_TRV_CERT_FILE_ATTRIBUTES);
  EXPECT_TRUE(mixed.records.empty());
}

TEST(CertificateReader, AFileThatCannotBeOpenedSaysSo)
{
  // A path that cannot be opened has its own code, apart from the one for bad contents, and an
  // empty path counts as such.
  EXPECT_EQ(ReadCertificateFile("/nonexistent/folder/a.cer", CertificateFileKind::Der).rv,
            CKR_TRV_CANNOT_OPEN_FILE);
  EXPECT_EQ(ReadCertificateFile("", CertificateFileKind::Pkcs7).rv, CKR_TRV_CANNOT_OPEN_FILE);
}

// Malformed input of every kind gives the invalid-attributes code and no record; run under
// the sanitizers as well, so a read beyond a buffer shows.
TEST(CertificateReader, MalformedInputIsRefusedClearly)
{
  auto key = importtest::MakeRsaKey(1024);
  const Bytes certificate = importtest::MakeCertificate(key.get());
  const Bytes pkcs7 = importtest::MakePkcs7({certificate});
  // The fixed seed gives the same garbage in each run, so a failure can be repeated.
  std::mt19937 random(18);
  Bytes garbage(600);
  for (auto &byte : garbage) byte = static_cast<unsigned char>(random());

  struct Case {
    std::string name;
    Bytes bytes;
    CertificateFileKind kind;
  };
  // Among the rows, 30 84 7F FF FF FF claims 2147483647 bytes of content where one follows, and 30
  // 80 opens an indefinite length whose end marker never comes. Both valid files are also read as
  // the other kind: the caller's kind decides, and the reader must not switch to the one that
  // would fit.
  std::vector<Case> cases = {
      {"empty", {}, CertificateFileKind::Der},
      {"empty PKCS#7", {}, CertificateFileKind::Pkcs7},
      {"one byte", {0x30}, CertificateFileKind::Der},
      {"sequence of length zero", {0x30, 0x00}, CertificateFileKind::Der},
      {"length beyond the data", {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x02}, CertificateFileKind::Der},
      {"indefinite length, no end", {0x30, 0x80, 0x02, 0x01, 0x01}, CertificateFileKind::Pkcs7},
      {"PEM named .cer", importtest::ToPem(certificate), CertificateFileKind::Der},
      {"certificate read as PKCS#7", certificate, CertificateFileKind::Pkcs7},
      {"PKCS#7 read as certificate", pkcs7, CertificateFileKind::Der},
      {"PKCS#7 of type data", importtest::MakePkcs7Data(), CertificateFileKind::Pkcs7},
      {"PKCS#7 without certificates", importtest::MakePkcs7({}), CertificateFileKind::Pkcs7},
      {"garbage", garbage, CertificateFileKind::Der},
      {"garbage PKCS#7", garbage, CertificateFileKind::Pkcs7},
  };
  for (const auto &[name, source, kind] :
       {std::tuple{"certificate", certificate, CertificateFileKind::Der},
        std::tuple{"PKCS#7", pkcs7, CertificateFileKind::Pkcs7}}) {
    // Each proper prefix, from nothing up to one byte short; the full length is left out because
    // it is valid.
    for (std::size_t length = 0; length < source.size(); ++length) {
      cases.push_back({std::string(name) + " cut to " + std::to_string(length),
                       Bytes(source.begin(), source.begin() + static_cast<long>(length)), kind});
    }
    Bytes longer = source;  // the outer length claims one byte more than there is
    // A DER structure with 256 to 65535 bytes of content starts with 30 82 and two length bytes,
    // so index 3 is the low byte of the length: 30 82 01 F0 becomes 30 82 01 F1.
    longer[3] = static_cast<unsigned char>(longer[3] + 1);
    cases.push_back({std::string(name) + " with a longer outer length", longer, kind});
    Bytes shorter = source;
    // Now the structure ends one byte before the data does, so bytes left over after it must be
    // refused as well.
    shorter[3] = static_cast<unsigned char>(shorter[3] - 1);
    cases.push_back({std::string(name) + " with a shorter outer length", shorter, kind});
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const CertificateReadResult result = Read(c.bytes, c.kind);
    EXPECT_EQ(result.rv, CKR_TRV_CERT_FILE_ATTRIBUTES);
    EXPECT_TRUE(result.records.empty());
  }
}

// A changed byte may leave a certificate that still parses (inside the signature, say); then
// the record must be that certificate's; otherwise the refusal is the clear one.
TEST(CertificateReader, ChangedBytesGiveARecordOrTheClearRefusal)
{
  auto key = importtest::MakeRsaKey(1024);
  const Bytes certificate = importtest::MakeCertificate(key.get());
  const Bytes pkcs7 = importtest::MakePkcs7({certificate});
  std::size_t accepted = 0;
  std::size_t refused = 0;
  for (const auto &[source, kind] : {std::pair{certificate, CertificateFileKind::Der},
                                     std::pair{pkcs7, CertificateFileKind::Pkcs7}}) {
    for (std::size_t at = 0; at < source.size(); ++at) {
      // 0x01 flips the lowest bit, 0x80 the highest and 0xFF all eight: a leading 30 becomes 31,
      // B0 or CF.
      for (unsigned char change : {0x01, 0x80, 0xFF}) {
        Bytes changed = source;
        changed[at] = static_cast<unsigned char>(changed[at] ^ change);
        SCOPED_TRACE("byte " + std::to_string(at) + " xor " + std::to_string(change));
        const CertificateReadResult result = Read(changed, kind);
        if (result.rv == CKR_OK) {
          // Which changes get through is left open; the test asks only that success brings one
          // filled record and failure brings none.
          ASSERT_EQ(result.records.size(), 1u);
          EXPECT_FALSE(result.records[0].value.empty());
          EXPECT_FALSE(result.records[0].modulus.empty());
          ++accepted;
        } else {
          EXPECT_EQ(result.rv, CKR_TRV_CERT_FILE_ATTRIBUTES);
          EXPECT_TRUE(result.records.empty());
          ++refused;
        }
      }
    }
  }
  // Both outcomes occur, so the table reaches the parser's failures and its successes.
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(refused, 0u);
}

}  // namespace
