// The token object classes and the key blobs, driven in this process against the simulated
// module, and the records and statuses behind the key handles.
#include "key_fixture.h"

#include "cryptoki_library.h"
#include "key_names.h"
#include "key_record.h"
#include "status_mapping.h"
#include "token_objects/certificate.h"
#include "token_objects/imported_keys.h"
#include "token_objects/key_blobs.h"
#include "token_objects/rsa_pair.h"

#include "platform/bcrypt.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/state_store.h"

#include <cstring>
#include <thread>
#include <vector>

namespace ksptest {
namespace {

using velstor::ByteBuffer;

// Builds a blob from 32-bit header fields, low byte first (64 becomes 40 00 00 00 in hex), and a
// body that counts up from 0. Each body byte below 256 thus equals its own offset, and a parsed
// part shows where it was cut from.
std::vector<unsigned char> Blob(std::initializer_list<std::uint32_t> header,
                                std::size_t bodyBytes) {
  std::vector<unsigned char> blob;
  for (const std::uint32_t field : header)
    for (int i = 0; i < 4; ++i) blob.push_back(static_cast<unsigned char>(field >> (8 * i)));
  for (std::size_t i = 0; i < bodyBytes; ++i) blob.push_back(static_cast<unsigned char>(i));
  return blob;
}

TEST(PrivateKeyBlobTest, LengthsAreCheckedBeforeAnyPartIsRead) {
  const std::uint32_t magic = BCRYPT_RSAPRIVATE_MAGIC;
  struct Case {
    const char *what;
    std::vector<unsigned char> blob;
    SECURITY_STATUS expected;
  };
  // Header fields are magic, bit length, then the sizes of exponent, modulus and the two primes: 6
  // x 4 = 24 bytes, so 23 is one short. The exact body is 3 + 8 + 4 + 4 = 19 bytes. In 32 bits
  // 0xFFFFFFFF + 8 wraps to 7, and 3 + 8 + 2 x 0x80000000 wraps to 11; both would seem to fit the
  // 16 bytes present.
  const Case cases[] = {
      {"exact", Blob({magic, 64, 3, 8, 4, 4}, 19), ERROR_SUCCESS},
      {"one byte more than declared", Blob({magic, 64, 3, 8, 4, 4}, 20), ERROR_SUCCESS},
      {"one byte short", Blob({magic, 64, 3, 8, 4, 4}, 18), NTE_BUFFER_TOO_SMALL},
      {"header cut", std::vector<unsigned char>(23, 0), NTE_BUFFER_TOO_SMALL},
      {"empty", {}, NTE_BUFFER_TOO_SMALL},
      // 32-bit sums that wrap to something small.
      {"wrapping exponent", Blob({magic, 64, 0xFFFFFFFFu, 8, 0, 0}, 16), NTE_BUFFER_TOO_SMALL},
      {"wrapping primes", Blob({magic, 64, 3, 8, 0x80000000u, 0x80000000u}, 16), NTE_BUFFER_TOO_SMALL},
      {"all huge", Blob({magic, 64, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 16),
       NTE_BUFFER_TOO_SMALL},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    velstor::PrivateKeyBlob parsed;
    // data() of an empty vector may be null, and a null pointer gets NTE_INVALID_PARAMETER. The
    // empty case needs a non-null pointer with length 0 to reach the length check.
    const unsigned char *bytes = c.blob.empty() ? reinterpret_cast<const unsigned char *>("") : c.blob.data();
    EXPECT_EQ(parsed.Parse(bytes, c.blob.size()), c.expected);
    if (c.expected != ERROR_SUCCESS) {
      // A refused blob leaves no partly read key behind.
      EXPECT_TRUE(parsed.Modulus().empty());
      continue;
    }
    EXPECT_EQ(parsed.Magic(), magic);
    // The parts follow each other without gaps: exponent at offsets 0 to 2, modulus 3 to 10, first
    // prime 11 to 14, second prime 15 to 18.
    EXPECT_EQ(parsed.Exponent(), (ByteBuffer{0, 1, 2}));
    EXPECT_EQ(parsed.Modulus(), (ByteBuffer{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(parsed.Prime1(), (ByteBuffer{11, 12, 13, 14}));
    EXPECT_EQ(parsed.Prime2(), (ByteBuffer{15, 16, 17, 18}));
  }
  velstor::PrivateKeyBlob parsed;
  // Null is refused as a parameter, whatever length comes with it.
  EXPECT_EQ(parsed.Parse(nullptr, 100), NTE_INVALID_PARAMETER);
}

TEST(KeyNameTest, HexFormsAndReaderPrefixes) {
  // Two hex digits of either case give one character: 4A, 4B, 4C become J, K, L. The byte value is
  // the code point, so E4 becomes U+00E4.
  EXPECT_EQ(velstor::HexKeyNameToKeyId(u"4A4B4C"), u"JKL");
  EXPECT_EQ(velstor::HexKeyNameToKeyId(u"4a4b4c"), u"JKL");
  EXPECT_EQ(velstor::HexKeyNameToKeyId(u"E4"), u"\u00E4");
  // An empty result means the text is not a hex name. Refused are an odd digit count, a non-hex
  // digit in either place, a zero byte (4A00), empty text, a leading space and a 0x prefix.
  for (const char16_t *refused : {u"4A4B4", u"4G", u"G4", u"4A00", u"", u" 4A", u"0x4A"})
    EXPECT_EQ(velstor::HexKeyNameToKeyId(refused), u"") << std::u16string(refused).size();
  const unsigned char id[] = {'J', 'K', 0, 'L'};
  // The name stops at the first zero byte, so the L after it is dropped. Starting at id + 2 the
  // zero comes first and the name is empty.
  EXPECT_EQ(velstor::KeyNameOfId(id, 4), u"JK");
  EXPECT_EQ(velstor::KeyNameOfId(id + 2, 2), u"");
  // The prefix is removed only when the text starts with the exact reader name, case included,
  // followed by a bar. Anything else comes back whole, even the bare reader name.
  EXPECT_EQ(velstor::KeyIdentifierOf(u"Reader 1|JKL", u"Reader 1"), u"JKL");
  EXPECT_EQ(velstor::KeyIdentifierOf(u"Reader 1|", u"Reader 1"), u"");
  EXPECT_EQ(velstor::KeyIdentifierOf(u"Reader 1", u"Reader 1"), u"Reader 1");
  EXPECT_EQ(velstor::KeyIdentifierOf(u"XReader 1|JKL", u"Reader 1"), u"XReader 1|JKL");
  EXPECT_EQ(velstor::KeyIdentifierOf(u"reader 1|JKL", u"Reader 1"), u"reader 1|JKL");
}

TEST(AlgorithmProviderTest, FailedOpensMapToTheirStatusesAndTheHandleIsOpenedOnce) {
  // Both memory statuses share NTE_NO_MEMORY, and STATUS_NOT_FOUND comes out as the general
  // NTE_INTERNAL_ERROR.
  const std::pair<NTSTATUS, SECURITY_STATUS> cases[] = {
      {STATUS_NOT_SUPPORTED, NTE_NOT_SUPPORTED},
      {STATUS_INVALID_HANDLE, NTE_INVALID_HANDLE},
      {STATUS_INVALID_PARAMETER, NTE_INVALID_PARAMETER},
      {STATUS_NO_MEMORY, NTE_NO_MEMORY},
      {STATUS_INSUFFICIENT_RESOURCES, NTE_NO_MEMORY},
      {STATUS_BUFFER_TOO_SMALL, NTE_BUFFER_TOO_SMALL},
      {STATUS_INTERNAL_ERROR, NTE_INTERNAL_ERROR},
      {STATUS_INVALID_SIGNATURE, NTE_BAD_SIGNATURE},
      {STATUS_NOT_FOUND, NTE_INTERNAL_ERROR},
  };
  for (const auto &[status, expected] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(velstor::NtStatusToSecurityStatus(status), expected);
    // Fails just the next open, which the call below uses up. These cases must precede the first
    // successful open: the handle is then kept, and no further open would be left to fail.
    platform::FailAlgorithmProviderOpens(status, 1);
    velstor::VELDAKSP_KEY *record = nullptr;
    EXPECT_EQ(velstor::CreateNewKeyObject(u"k", record), expected);
    EXPECT_EQ(record, nullptr);
  }
  EXPECT_EQ(velstor::NtStatusToSecurityStatus(STATUS_SUCCESS), ERROR_SUCCESS);
  // None of the failed attempts left a provider open, so the count of 1 further down belongs to
  // the threads alone.
  EXPECT_EQ(platform::OpenAlgorithmProviders(), 0u);

  // Concurrent first uses open the provider once; every record holds that handle.
  std::vector<velstor::VELDAKSP_KEY *> records(8, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes to its own element of a vector that is already at full size. The status is
  // dropped; a failed call shows later as a null record.
  for (auto &record : records)
    threads.emplace_back([&record] { velstor::CreateNewKeyObject(nullptr, record); });
  for (std::thread &thread : threads) thread.join();
  EXPECT_EQ(platform::OpenAlgorithmProviders(), 1u);
  ASSERT_NE(records.front(), nullptr);
  const BCRYPT_ALG_HANDLE opened = records.front()->hAlgProvider;
  EXPECT_NE(opened, nullptr);
  for (velstor::VELDAKSP_KEY *record : records) {
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->hAlgProvider, opened);
    // A null name is allowed and gives a record without one. The values that follow are the
    // defaults of a new record.
    EXPECT_EQ(record->pszKeyName, nullptr);
    EXPECT_EQ(record->dwAlgId, 1u);
    EXPECT_EQ(record->dwKeyBitLength, 2048u);
    EXPECT_EQ(record->dwKeyUsage, 3u);
    // Every record is released separately, although they all hold the same provider handle.
    velstor::ReleaseKeyRecord(record);
  }
}

TEST(KeyRecordTest, NamesUpToMaxPathAreTaken) {
  velstor::VELDAKSP_KEY *record = nullptr;
  // 259 characters and the terminator make 260, the largest size taken. cbKeyName counts
  // characters with the terminator, not bytes.
  const std::u16string longest(259, u'n');
  ASSERT_EQ(velstor::CreateNewKeyObject(longest.c_str(), record), ERROR_SUCCESS);
  EXPECT_EQ(record->cbKeyName, 260u);
  EXPECT_EQ(std::u16string(record->pszKeyName), longest);
  velstor::ReleaseKeyRecord(record);
  const std::u16string tooLong(260, u'n');
  // One character more would need 261. `record` still holds the released pointer here, so the null
  // checked next shows that a failing call resets its output.
  EXPECT_EQ(velstor::CreateNewKeyObject(tooLong.c_str(), record), NTE_INVALID_PARAMETER);
  EXPECT_EQ(record, nullptr);
}

// The classes against the module this process loaded, on a session of the test's own.
class TokenObjectTest : public KeyTest {
 protected:
  void SetUp() override {
    KeyTest::SetUp();
    slot_ = AddReaderWithToken("Reader 1", "TOKEN-1");
    LogIn(slot_);
    library_ = std::make_unique<velstor::CryptokiLibrary>();
    // PKCS #11 allows token objects to be created only in a read/write session, which several of
    // the tests rely on.
    ASSERT_EQ(Module().C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                     &session_),
              CKR_OK);
  }
  // Gives an object the module and session it works with. The fixture keeps ownership of the
  // library, and a test that skips this step gets an unattached object.
  template <class T>
  void Attach(T &object) {
    object.SetCryptoki(library_.get());
    object.SetSession(session_);
  }
  CK_RV ReadBool(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, CK_BBOOL &value) {
    CK_ATTRIBUTE attribute{type, &value, sizeof value};
    return Module().C_GetAttributeValue(session_, object, &attribute, 1);
  }

  CK_SLOT_ID slot_ = 0;
  CK_SESSION_HANDLE session_ = 0;
  std::unique_ptr<velstor::CryptokiLibrary> library_;
};

TEST_F(TokenObjectTest, PublicKeyBlobReadFromTheTokenAndParsedBack) {
  const CK_OBJECT_HANDLE key = PutKeyObject(slot_, CKO_PUBLIC_KEY, IdBytes{'J'});
  simtoken::Bytes modulus;
  // Edits the stored token directly, so that the exponent has a known byte order and a zero at its
  // high end.
  simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
    simtoken::TokenObject *object = simtoken::FindObject(*simtoken::FindReader(state, slot_)->token, key);
    ASSERT_NE(object, nullptr);
    object->attributes[CKA_PUBLIC_EXPONENT] = {0x01, 0x00, 0x01, 0x00};  // 65537, low byte first
    modulus = object->attributes[CKA_MODULUS];
  });
  velstor::PublicKeyBlob blob;
  EXPECT_EQ(blob.ReadFromToken(nullptr, session_, key), NTE_INVALID_PARAMETER);
  EXPECT_EQ(blob.ReadFromToken(library_.get(), session_, 0), NTE_INVALID_PARAMETER);
  ASSERT_EQ(blob.ReadFromToken(library_.get(), session_, key), ERROR_SUCCESS);
  DWORD length = 0;
  // A null output asks for the length: 24 header bytes, 4 exponent bytes and the modulus.
  blob.Write(nullptr, length);
  EXPECT_EQ(length, 24 + 4 + modulus.size());
  std::vector<unsigned char> written(length);
  DWORD shorter = length - 1;
  blob.Write(written.data(), shorter);
  EXPECT_EQ(shorter, 0u) << "a short output gets nothing";
  blob.Write(written.data(), length);
  ASSERT_EQ(length, written.size());
  // The private-key parser also reads the public blob, since both have the same header; the prime
  // sizes are then zero.
  velstor::PrivateKeyBlob parsed;
  ASSERT_EQ(parsed.Parse(written.data(), written.size()), ERROR_SUCCESS);
  EXPECT_EQ(parsed.Magic(), BCRYPT_RSAPUBLIC_MAGIC);
  EXPECT_EQ(parsed.BitLength(), 8 * modulus.size());
  // The stored 01 00 01 00 is reversed to high byte first. Its zero is kept as a leading byte,
  // which is why the length above counts 4. The modulus keeps its order.
  EXPECT_EQ(parsed.Exponent(), (ByteBuffer{0x00, 0x01, 0x00, 0x01}));
  EXPECT_EQ(parsed.Modulus(), ByteBuffer(modulus.begin(), modulus.end()));
  EXPECT_TRUE(parsed.Prime1().empty());

  InjectFault("C_GetAttributeValue", 1, CKR_DEVICE_ERROR);
  velstor::PublicKeyBlob failed;
  EXPECT_EQ(failed.ReadFromToken(library_.get(), session_, key), NTE_INTERNAL_ERROR);
  // `length` still holds the full size, so the 0 comes from the missing key and not from a short
  // buffer.
  failed.Write(written.data(), length);
  EXPECT_EQ(length, 0u) << "a blob without a key writes nothing";
}

TEST_F(TokenObjectTest, ImportedKeyObjects) {
  // 256 modulus bytes are 2048 bits. The ID is exactly 64 bytes, the length an imported key must
  // have.
  std::vector<unsigned char> modulus(256, 0xC5), id(64, 0x11), exponent = {1, 0, 1, 0};
  velstor::PublicKey wrongSize;
  Attach(wrongSize);
  std::vector<unsigned char> modulus3072(384, 0xC5);
  wrongSize.SetModulus(modulus3072.data(), modulus3072.size());
  wrongSize.SetPublicExponent(exponent.data(), exponent.size());
  wrongSize.SetId(id.data(), id.size());
  // 384 bytes are 3072 bits. The setters report nothing; the size is refused when the object is
  // created.
  EXPECT_EQ(wrongSize.Create(velstor::KeyUsage::Both, nullptr, 0), CKR_ARGUMENTS_BAD);

  velstor::PublicKey incomplete;
  Attach(incomplete);
  incomplete.SetModulus(modulus.data(), modulus.size());
  incomplete.SetId(id.data(), 63);  // shorter than an imported key's ID: not taken
  incomplete.SetPublicExponent(exponent.data(), exponent.size());
  // The ignored ID leaves the template without one, so the creation fails for the missing part.
  EXPECT_EQ(incomplete.Create(velstor::KeyUsage::Both, nullptr, 0), CKR_TEMPLATE_INCOMPLETE);

  velstor::PublicKey key;
  Attach(key);
  key.SetModulus(modulus.data(), modulus.size());
  key.SetPublicExponent(exponent.data(), exponent.size());
  key.SetId(id.data(), id.size());
  EXPECT_EQ(key.BitLength(), 2048u);
  ASSERT_EQ(key.Create(velstor::KeyUsage::Signature, nullptr, 0), CKR_OK);
  ASSERT_NE(key.GetHandle(), 0u);
  // Each variable starts with the opposite of the value expected, so a read that wrote nothing
  // would be noticed. Signature usage must allow verifying and not encrypting.
  CK_BBOOL token = CK_TRUE, verify = CK_FALSE, encrypt = CK_TRUE;
  EXPECT_EQ(ReadBool(key.GetHandle(), CKA_TOKEN, token), CKR_OK);
  EXPECT_EQ(token, CK_FALSE) << "a key without a label is a session object";
  EXPECT_EQ(ReadBool(key.GetHandle(), CKA_VERIFY, verify), CKR_OK);
  EXPECT_EQ(verify, CK_TRUE);
  EXPECT_EQ(ReadBool(key.GetHandle(), CKA_ENCRYPT, encrypt), CKR_OK);
  EXPECT_EQ(encrypt, CK_FALSE);
  EXPECT_EQ(key.Create(velstor::KeyUsage::Both, nullptr, 0), CKR_ARGUMENTS_BAD) << "created already";
  // Destroying clears the handle, and the second call is refused because there is no object left
  // to destroy.
  EXPECT_EQ(key.Destroy(), CKR_OK);
  EXPECT_EQ(key.GetHandle(), 0u);
  EXPECT_EQ(key.Destroy(), CKR_ARGUMENTS_BAD);

  velstor::PrivateKey privateKey;
  Attach(privateKey);
  std::vector<unsigned char> half(128, 0x33);
  privateKey.SetModulus(modulus.data(), modulus.size());
  privateKey.SetPublicExponent(exponent.data(), exponent.size());
  privateKey.SetId(id.data(), id.size());
  privateKey.SetPrimes(half.data(), half.size(), half.data(), half.size());
  // The primes alone are not enough: both exponents and the coefficient must be set too. Each of
  // these parts is 128 bytes, half the modulus length.
  EXPECT_EQ(privateKey.Create(velstor::KeyUsage::Both, nullptr, 0), CKR_TEMPLATE_INCOMPLETE);
  privateKey.SetExponents(half.data(), half.size(), half.data(), half.size());
  privateKey.SetCoefficient(half.data(), half.size());
  EXPECT_EQ(privateKey.Create(velstor::KeyUsage::Both, nullptr, 0), CKR_CRYPTOKI_NOT_INITIALIZED);
  // The refused creation leaves neither a handle in the object nor a private key on the token.
  EXPECT_EQ(privateKey.GetHandle(), 0u);
  EXPECT_TRUE(StoredObjects(slot_, CKO_PRIVATE_KEY).empty());
}

TEST_F(TokenObjectTest, AGeneratedPairIsFoundByItsLabel) {
  velstor::RSAPair pair;
  Attach(pair);
  pair.SetModulusBits(1024);
  // The byte E4 corresponds to U+00E4, the form in which FindByLabel is given the same label
  // below.
  const std::string label = "Signing \xE4";  // one byte per character
  ASSERT_EQ(pair.GenerateKeyPair(reinterpret_cast<const unsigned char *>(label.data()), label.size()),
            ERROR_SUCCESS);
  EXPECT_NE(pair.PublicKeyObject(), 0u);
  EXPECT_NE(pair.PrivateKeyObject(), 0u);
  EXPECT_EQ(pair.Id().size(), velstor::kGeneratedKeyIdBytes);
  for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY}) {
    const auto objects = StoredObjects(slot_, objectClass);
    ASSERT_EQ(objects.size(), 1u);
    // Copied into a map to look attributes up by type; at() throws if one is missing. Both halves
    // of the pair must carry the same label and ID.
    const std::map<unsigned long, std::vector<unsigned char>> attributes(objects[0].begin(), objects[0].end());
    EXPECT_EQ(attributes.at(CKA_LABEL), std::vector<unsigned char>(label.begin(), label.end()));
    EXPECT_EQ(attributes.at(CKA_ID), std::vector<unsigned char>(pair.Id().begin(), pair.Id().end()));
  }

  velstor::RSAPair found;
  Attach(found);
  // NTE_EXISTS is the answer for a label that was found; the object then holds both handles and
  // the key's values.
  EXPECT_EQ(found.FindByLabel(u"Signing \u00E4"), NTE_EXISTS);
  EXPECT_EQ(found.PublicKeyObject(), pair.PublicKeyObject());
  EXPECT_EQ(found.PrivateKeyObject(), pair.PrivateKeyObject());
  EXPECT_EQ(found.ModulusBits(), 1024u);
  EXPECT_EQ(found.Modulus().size(), 128u);
  EXPECT_TRUE(found.CanSign());
  velstor::RSAPair missing;
  Attach(missing);
  // The whole label has to match, so the beginning of an existing one finds nothing. U+20AC lies
  // above FF and has no one-byte form, hence the parameter error.
  EXPECT_EQ(missing.FindByLabel(u"Signing"), NTE_NOT_FOUND);
  EXPECT_EQ(missing.FindByLabel(u"\u20AC"), NTE_INVALID_PARAMETER);
  EXPECT_EQ(missing.FindByLabel(nullptr), NTE_INVALID_PARAMETER);
  // A failed search is finished: the next one works.
  InjectFault("C_FindObjects", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(missing.FindByLabel(u"Signing \u00E4"), NTE_INTERNAL_ERROR);
  // PKCS #11 allows one active search per session. If the failed one had been left open, starting
  // this one would fail.
  EXPECT_EQ(missing.FindByLabel(u"Signing \u00E4"), NTE_EXISTS);
}

TEST_F(TokenObjectTest, CertificateChecksBeforeItSearchesOrWrites) {
  // Both objects share the ID C, as the two halves of one pair do.
  const CK_OBJECT_HANDLE publicKey = PutKeyObject(slot_, CKO_PUBLIC_KEY, IdBytes{'C'});
  const CK_OBJECT_HANDLE privateKey = PutKeyObject(slot_, CKO_PRIVATE_KEY, IdBytes{'C'});
  velstor::Certificate lonely;
  Attach(lonely);
  lonely.SetPrivateKeyHandle(privateKey);
  EXPECT_EQ(lonely.Exists(), NTE_INVALID_PARAMETER) << "the public object is not known";
  velstor::Certificate unattached;
  // This object has neither a library, a session nor key handles, and it is given no data.
  EXPECT_EQ(unattached.Create(nullptr, 0), NTE_INVALID_PARAMETER);

  velstor::Certificate certificate;
  Attach(certificate);
  certificate.SetPublicKeyHandle(publicKey);
  certificate.SetPrivateKeyHandle(privateKey);
  // The key pair alone does not count: the answer changes to NTE_EXISTS only after Create has
  // written a certificate.
  EXPECT_EQ(certificate.Exists(), NTE_NOT_FOUND);
  const std::string der = MakeCertificate({{"CN", "TEST"}});
  ASSERT_EQ(certificate.Create(reinterpret_cast<const unsigned char *>(der.data()), der.size()),
            ERROR_SUCCESS);
  // The label is the certificate's common name with a terminating zero, which belongs to the
  // stored bytes: 4 characters give 5 bytes.
  EXPECT_EQ(certificate.WrittenLabel(), (ByteBuffer{'T', 'E', 'S', 'T', 0}));
  EXPECT_EQ(certificate.Exists(), NTE_EXISTS);
}

}  // namespace
}  // namespace ksptest
