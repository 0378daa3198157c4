// The properties of an open key, and a certificate attached to it.
#include "key_fixture.h"

#include "ksp_records.h"

#include <openssl/x509.h>

#include <cstring>
#include <string>
#include <vector>

namespace ksptest {
namespace {

using velstor::VELDAKSP_KEY;
using velstor::VELDAKSP_PROVIDER;

// Reads and sets properties of a key opened from a simulated token, and checks certificates
// attached to it by looking at the objects the token then holds. The fixture adds a token in
// SetUp; OpenJkl puts a key pair on it, loads the provider and opens the key whose name equals the
// ID bytes made here. Tests then go through Get and the setters, or cast the handles to their
// records to see or change the state behind them. Tests that store a certificate log in to the
// slot before they open the provider.
IdBytes Id(const std::string &text) { return IdBytes(text.begin(), text.end()); }

class KeyPropertiesTest : public KeyTest {
 protected:
  void SetUp() override {
    // The base fixture comes first here and last in TearDown, so the token and the provider exist
    // only while it is set up.
    KeyTest::SetUp();
    slot_ = AddReaderWithToken("Reader 1", "TOKEN-1");
  }
  // A provider and a key opened on the token's pair "JKL".
  void OpenJkl() {
    PutKeyPair(slot_, Id("JKL"));
    Load();
    provider_handle_ = OpenProviderOk();
    // ASSERT_EQ compiles only in a function returning void, so the handle goes into key_ and is
    // not returned.
    ASSERT_EQ(OpenKeyNamed(provider_handle_, u"JKL", key_), ERROR_SUCCESS);
  }
  void TearDown() override {
    // Zero means that no provider was opened. Keys still open are not freed first; freeing the
    // provider has to succeed all the same.
    if (provider_handle_) {
      EXPECT_EQ(Ksp().FreeProvider(provider_handle_), ERROR_SUCCESS);
    }
    KeyTest::TearDown();
  }
  // The key handle is the address of the provider's own record, so a write through this reference
  // changes the key's state at once. It must not be used after FreeKey.
  VELDAKSP_KEY &Record() { return *reinterpret_cast<VELDAKSP_KEY *>(key_); }
  // Asks for the size first, then reads into a buffer of exactly that size. If the first call
  // fails, its status is returned and value stays as it was.
  SECURITY_STATUS Get(const WCHAR *property, std::vector<BYTE> &value, DWORD flags = 0) {
    DWORD size = 0;
    const SECURITY_STATUS status =
        Ksp().GetKeyProperty(provider_handle_, key_, property, nullptr, 0, &size, flags);
    if (status != ERROR_SUCCESS) return status;
    // Filled with 0xEE so that bytes the second call fails to write show up in the comparison.
    value.assign(size, 0xEE);
    return Ksp().GetKeyProperty(provider_handle_, key_, property, value.data(), size, &size, flags);
  }
  SECURITY_STATUS SetDword(const WCHAR *property, DWORD value, DWORD flags = 0) {
    return Ksp().SetKeyProperty(provider_handle_, key_, property, reinterpret_cast<PBYTE>(&value),
                                sizeof value, flags);
  }
  // The certificate travels as a string with an explicit size, since DER can contain zero bytes.
  // The cast is needed because the parameter is not const.
  SECURITY_STATUS SetCertificate(const std::string &der) {
    return Ksp().SetKeyProperty(provider_handle_, key_, u"SmartCardKeyCertificate",
                                reinterpret_cast<PBYTE>(const_cast<char *>(der.data())),
                                static_cast<DWORD>(der.size()), 0);
  }

  CK_SLOT_ID slot_ = 0;
  NCRYPT_PROV_HANDLE provider_handle_ = 0;
  NCRYPT_KEY_HANDLE key_ = 0;
};

// Gives the value in the machine's own byte order, as the provider returns it: 1024 is 00 04 00 00
// on a little-endian machine.
std::vector<BYTE> DwordBytes(DWORD value) {
  std::vector<BYTE> bytes(sizeof value);
  std::memcpy(bytes.data(), &value, sizeof value);
  return bytes;
}

// Adds the terminating zero that text properties include: "RSA" becomes (3 + 1) * 2 = 8 bytes, the
// last two zero.
std::vector<BYTE> TextBytes(const std::u16string &text) {
  std::vector<BYTE> bytes((text.size() + 1) * 2, 0);
  std::memcpy(bytes.data(), text.data(), text.size() * 2);
  return bytes;
}

TEST_F(KeyPropertiesTest, ReadablePropertiesOfAnOpenedKey) {
  OpenJkl();
  const std::vector<BYTE> lengths = [] {
    // Minimum, maximum, step and default, in the order of NCRYPT_SUPPORTED_LENGTHS; 16 bytes in
    // all.
    const DWORD values[] = {512, 4096, 512, 2048};
    std::vector<BYTE> bytes(sizeof values);
    std::memcpy(bytes.data(), values, sizeof values);
    return bytes;
  }();
  const std::pair<const WCHAR *, std::vector<BYTE>> cases[] = {
      {u"Algorithm Name", TextBytes(u"RSA")},
      {u"Algorithm Group", TextBytes(u"RSA")},
      {u"Block Length", DwordBytes(128)},  // the token's key has 1024 bits
      {u"Export Policy", DwordBytes(NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG)},
      {u"Key Usage", DwordBytes(3)},
      {u"Key Type", DwordBytes(0)},
      {u"Length", DwordBytes(1024)},
      {u"Lengths", lengths},
      {u"Name", TextBytes(u"JKL")},
      {u"Unique Name", TextBytes(u"JKL")},
  };
  for (const auto &[property, expected] : cases) {
    // Each char16_t is narrowed to a char for the trace, which works because the property names
    // are plain ASCII.
    SCOPED_TRACE(std::string(property, property + std::char_traits<char16_t>::length(property)));
    std::vector<BYTE> value;
    ASSERT_EQ(Get(property, value), ERROR_SUCCESS);
    EXPECT_EQ(value, expected);
  }
  EXPECT_TRUE(Contains(LogLines(), "dwProperty = VELDAKSP_LENGTHS_PROPERTY"));
}

TEST_F(KeyPropertiesTest, ReadingRefusesWhatItCannotAnswer) {
  OpenJkl();
  // A marker no real size would equal, so that a value written by the call can be told from one
  // left alone.
  DWORD size = 0xEEEEEEEE;
  BYTE buffer[16] = {};
  // The four lengths need 16 bytes and only 8 are offered; the refusal still reports the size
  // required.
  EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key_, u"Lengths", buffer, 8, &size, 0),
            NTE_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 16u);
  // A lowercase "name" is refused where "Name" is readable, so names are compared with case. The
  // certificate property can be set but not read.
  for (const WCHAR *property : {u"Security Descr", u"SmartCardKeyCertificate", u"name", u"Bogus"}) {
    size = 0xEEEEEEEE;
    EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key_, property, nullptr, 0, &size, 0),
              NTE_NOT_SUPPORTED);
    // An unsupported property sets the size to zero and does not leave the marker there.
    EXPECT_EQ(size, 0u);
  }
  EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key_, u"Length", nullptr, 0, &size,
                                 NCRYPT_PERSIST_ONLY_FLAG),
            NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key_, nullptr, nullptr, 0, &size, 0),
            NTE_INVALID_PARAMETER);
  EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key_, u"Length", nullptr, 0, nullptr, 0),
            NTE_INVALID_PARAMETER);
  // One character over the 64 allowed for a property name. An unknown but short name such as
  // "Bogus" gets NTE_NOT_SUPPORTED instead, so the two refusals can be told apart.
  const std::u16string longName(65, u'x');
  EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key_, longName.c_str(), nullptr, 0, &size, 0),
            NTE_INVALID_PARAMETER);
}

TEST_F(KeyPropertiesTest, UsageAndLengthChangeOnlyBeforeTheKeyIsFinished) {
  OpenJkl();
  // A key from the token is finished.
  EXPECT_EQ(SetDword(u"Length", 1024), NTE_BAD_KEY_STATE);
  EXPECT_EQ(SetDword(u"Key Usage", 1), NTE_BAD_KEY_STATE);
  Record().fFinished = 0;  // as a key being created is
  // Accepted lengths run from 512 to 4096 in steps of 512. 1000 is off the step, while 8192 and 0
  // are on it but outside the range. 512 comes last so that the record can be checked for it
  // below.
  const std::pair<DWORD, SECURITY_STATUS> lengths[] = {
      {1024, ERROR_SUCCESS}, {4096, ERROR_SUCCESS}, {1000, NTE_NOT_SUPPORTED},
      {8192, NTE_NOT_SUPPORTED}, {0, NTE_NOT_SUPPORTED}, {512, ERROR_SUCCESS}};
  for (const auto &[value, expected] : lengths) {
    SCOPED_TRACE(value);
    EXPECT_EQ(SetDword(u"Length", value), expected);
  }
  EXPECT_EQ(Record().dwKeyBitLength, 512u);
  EXPECT_EQ(SetDword(u"Key Usage", 1), ERROR_SUCCESS);
  EXPECT_EQ(Record().dwKeyUsage, 1u);
  // Two bytes where a DWORD needs four.
  BYTE two[2] = {};
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"Length", two, 2, 0), NTE_BAD_DATA);
  EXPECT_EQ(SetDword(u"Length", 1024, NCRYPT_SILENT_FLAG), NTE_BAD_FLAGS);
  // Both persist flags together are accepted for a setting, unlike the silent flag just before.
  EXPECT_EQ(SetDword(u"Length", 1024, NCRYPT_PERSIST_FLAG | NCRYPT_PERSIST_ONLY_FLAG), ERROR_SUCCESS);
}

TEST_F(KeyPropertiesTest, NameWindowHandleAndIgnoredProperties) {
  OpenJkl();
  const std::u16string name63(63, u'n');
  // The byte count is separate from the text, so that a count ending in the middle of a character
  // can be tried.
  auto setName = [&](const std::u16string &text, DWORD bytes) {
    return Ksp().SetKeyProperty(provider_handle_, key_, u"Name",
                                reinterpret_cast<PBYTE>(const_cast<char16_t *>(text.data())),
                                bytes, 0);
  };
  // 127 bytes end halfway through the 64th character, and 128 complete it. Both exceed the longest
  // name accepted, 63 characters or 126 bytes.
  EXPECT_EQ(setName(name63 + u'x', 127), NTE_BAD_DATA);
  EXPECT_EQ(setName(name63 + u'x', 128), NTE_BAD_DATA);
  EXPECT_EQ(setName(name63, 126), ERROR_SUCCESS);
  // The name was passed without a terminator, and this conversion reads up to a zero, so the
  // record must hold a terminated copy.
  EXPECT_EQ(std::u16string(Record().pszKeyName), name63);
  // Counts characters, not bytes: 63 and not 126.
  EXPECT_EQ(Record().cbKeyName, 63u);
  std::vector<BYTE> value;
  ASSERT_EQ(Get(u"Name", value), ERROR_SUCCESS);
  EXPECT_EQ(value, TextBytes(name63));

  auto &provider = *reinterpret_cast<VELDAKSP_PROVIDER *>(provider_handle_);
  // The window handle is set through the key but kept in the provider's record. The pattern shows
  // afterwards which of its bytes were written.
  std::memset(&provider.hWnd, 0xAB, sizeof provider.hWnd);
  BYTE window[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Nine bytes are one more than the 8-byte handle holds; copying them would run into the next
  // field.
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"HWND Handle", window, 9, 0),
            NTE_INVALID_PARAMETER);
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"HWND Handle", window, 4, 0),
            ERROR_SUCCESS);
  BYTE stored[sizeof provider.hWnd];
  std::memcpy(stored, &provider.hWnd, sizeof stored);
  // A shorter value replaces only the bytes it has: the first four change, the rest keep the
  // pattern.
  EXPECT_EQ(std::vector<BYTE>(stored, stored + 8),
            (std::vector<BYTE>{1, 2, 3, 4, 0xAB, 0xAB, 0xAB, 0xAB}));

  BYTE any[4] = {};
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"UI Policy", any, 4, 0), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"Export Policy", any, 4, 0), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"Security Descr", any, 4, NCRYPT_SILENT_FLAG),
            NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"Bogus", any, 4, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key_, u"Name", nullptr, 4, 0), NTE_INVALID_PARAMETER);
}

// The attributes of the one certificate object on the token.
std::map<unsigned long, std::vector<unsigned char>> OnlyCertificate(
    const std::vector<std::vector<std::pair<unsigned long, std::vector<unsigned char>>>> &objects) {
  // An ASSERT cannot be used in a function that returns a value, so the empty case is handled
  // separately before front() is called.
  EXPECT_EQ(objects.size(), 1u);
  if (objects.empty()) return {};
  // As a map the attributes can be looked up by type; one that is absent reads as an empty value
  // and fails the comparison.
  return {objects.front().begin(), objects.front().end()};
}

std::vector<unsigned char> DerOf(const X509_NAME *name) {
  unsigned char *bytes = nullptr;
  // Given a null pointer, i2d_X509_NAME allocates the buffer itself, and the caller has to release
  // it with OPENSSL_free.
  const int length = i2d_X509_NAME(name, &bytes);
  std::vector<unsigned char> der(bytes, bytes + length);
  OPENSSL_free(bytes);
  return der;
}

TEST_F(KeyPropertiesTest, ACertificateIsAttachedOnceAndReadBack) {
  LogIn(slot_);
  OpenJkl();
  const std::string der = MakeCertificate({{"O", "Tarvonic"}, {"CN", "TEST"}});
  ASSERT_EQ(SetCertificate(der), ERROR_SUCCESS);
  auto stored = OnlyCertificate(StoredObjects(slot_, CKO_CERTIFICATE));
  // The certificate carries the same ID as the two key objects, which is what ties it to the pair.
  EXPECT_EQ(stored[CKA_ID], Id("JKL"));
  EXPECT_EQ(stored[CKA_LABEL], (std::vector<unsigned char>{'T', 'E', 'S', 'T', 0}));
  EXPECT_EQ(stored[CKA_VALUE], std::vector<unsigned char>(der.begin(), der.end()));
  const auto *bytes = reinterpret_cast<const unsigned char *>(der.data());
  // d2i_X509 moves the pointer it is given past the parsed data, so it gets a separate variable.
  X509 *certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
  ASSERT_NE(certificate, nullptr);
  EXPECT_EQ(stored[CKA_SUBJECT], DerOf(X509_get_subject_name(certificate)));
  EXPECT_EQ(stored[CKA_ISSUER], DerOf(X509_get_issuer_name(certificate)));
  // The serial number 0x8123 as a DER integer.
  EXPECT_EQ(stored[CKA_SERIAL_NUMBER], (std::vector<unsigned char>{0x02, 0x03, 0x00, 0x81, 0x23}));
  X509_free(certificate);

  // A second certificate for the same pair is refused and writes nothing.
  EXPECT_EQ(SetCertificate(MakeCertificate({{"CN", "OTHER"}})), NTE_EXISTS);
  EXPECT_EQ(StoredObjects(slot_, CKO_CERTIFICATE).size(), 1u);
  EXPECT_TRUE(Contains(LogLines(), "NTE_EXISTS: A certificate already exists for the selected key pair"));
}

TEST_F(KeyPropertiesTest, TheLabelIsTheSimpleDisplayName) {
  LogIn(slot_);
  // The first name present wins, in the order CN, OU, O, email address, whatever the order in the
  // subject: O stands before OU in the second case, yet "Unit" is the label. A country alone gives
  // an empty label, stored as just the terminator.
  const std::pair<SubjectEntries, std::vector<unsigned char>> cases[] = {
      {{{"CN", "TEST"}, {"OU", "Unit"}}, {'T', 'E', 'S', 'T', 0}},
      {{{"O", "Org"}, {"OU", "Unit"}}, {'U', 'n', 'i', 't', 0}},
      {{{"C", "DE"}, {"O", "Org"}}, {'O', 'r', 'g', 0}},
      {{{"C", "DE"}, {"emailAddress", "a@b.example"}}, {'a', '@', 'b', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e', 0}},
      // A character from 0x80 to 0xFF is one byte; one above has no byte.
      {{{"CN", "K\u00E4se \u20AC"}}, {'K', 0xE4, 's', 'e', ' ', '?', 0}},
      {{{"C", "DE"}}, {0}},
  };
  Load();
  provider_handle_ = OpenProviderOk();
  char id = 'A';
  for (const auto &[subject, label] : cases) {
    SCOPED_TRACE(std::string(1, id));
    // Each case gets its own pair, A to F, because a pair takes only one certificate.
    PutKeyPair(slot_, IdBytes{static_cast<unsigned char>(id)});
    ASSERT_EQ(OpenKeyNamed(provider_handle_, std::u16string(1, static_cast<char16_t>(id)), key_),
              ERROR_SUCCESS);
    ASSERT_EQ(SetCertificate(MakeCertificate(subject)), ERROR_SUCCESS);
    ASSERT_EQ(Ksp().FreeKey(provider_handle_, key_), ERROR_SUCCESS);
    // Without this flag a case whose certificate was never stored would compare nothing and pass.
    bool found = false;
    for (const auto &object : StoredObjects(slot_, CKO_CERTIFICATE)) {
      std::map<unsigned long, std::vector<unsigned char>> attributes(object.begin(), object.end());
      // Certificates of earlier cases remain on the token, so the one wanted is picked by its ID.
      if (attributes[CKA_ID] != IdBytes{static_cast<unsigned char>(id)}) continue;
      found = true;
      EXPECT_EQ(attributes[CKA_LABEL], label);
    }
    EXPECT_TRUE(found);
    ++id;
  }
  // The last key was freed inside the loop, so the fixture must not keep its handle.
  key_ = 0;
}

TEST_F(KeyPropertiesTest, TheAlternativeNameGivesTheEmailAddressLast) {
  LogIn(slot_);
  OpenJkl();
  // The subject has only a country, which alone gives an empty label, so the text can come only
  // from the alternative name.
  ASSERT_EQ(SetCertificate(MakeCertificate({{"C", "DE"}}, "alt@example.org")), ERROR_SUCCESS);
  auto stored = OnlyCertificate(StoredObjects(slot_, CKO_CERTIFICATE));
  const std::string label = "alt@example.org";
  std::vector<unsigned char> expected(label.begin(), label.end());
  expected.push_back(0);
  EXPECT_EQ(stored[CKA_LABEL], expected);
}

TEST_F(KeyPropertiesTest, AttachingNeedsAFinishedKeyWithBothObjectsAndOneCertificate) {
  LogIn(slot_);
  // A public key without its private half, opened later under the name "PUB".
  PutKeyObject(slot_, CKO_PUBLIC_KEY, Id("PUB"));
  OpenJkl();
  const std::string der = MakeCertificate({{"CN", "TEST"}});
  // Not one DER certificate.
  EXPECT_EQ(SetCertificate("not a certificate"), NTE_FAIL);
  // A complete certificate with one byte after it: parsing alone would succeed, so the whole input
  // must be used up.
  EXPECT_EQ(SetCertificate(der + "x"), NTE_FAIL);
  // Cleared by hand and set again below, so that this refusal depends on the key's state and not
  // on the certificate.
  Record().fFinished = 0;
  EXPECT_EQ(SetCertificate(der), NTE_BAD_KEY_STATE);
  Record().fFinished = 1;
  EXPECT_TRUE(StoredObjects(slot_, CKO_CERTIFICATE).empty());
  // A key with only one of its two objects: the existence check refuses.
  NCRYPT_KEY_HANDLE lone = 0;
  // Opening succeeds with one object; the missing half matters only when a certificate is
  // attached.
  ASSERT_EQ(OpenKeyNamed(provider_handle_, u"PUB", lone), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, lone, u"SmartCardKeyCertificate",
                                 reinterpret_cast<PBYTE>(const_cast<char *>(der.data())),
                                 static_cast<DWORD>(der.size()), 0),
            NTE_INVALID_PARAMETER);
  EXPECT_TRUE(Contains(LogLines(),
                       "NTE_INTERNAL_ERROR: An internal error occured. Check PKCS logs for more "
                       "information"));
  // The pair's ID cannot be read: nothing is searched or written.
  InjectFault("C_GetAttributeValue", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(SetCertificate(der), NTE_INTERNAL_ERROR);
  EXPECT_TRUE(StoredObjects(slot_, CKO_CERTIFICATE).empty());
  // The fault hits one call only, so the same certificate now goes through. This also shows that
  // the refusals before it left nothing behind that blocks the pair.
  EXPECT_EQ(SetCertificate(der), ERROR_SUCCESS);
}

}  // namespace
}  // namespace ksptest
