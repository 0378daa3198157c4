// The key list through the router, as an application walks it: enumeration, opening by
// name, hexadecimal form, reader prefix and label, freeing in both orders, and the list
// rebuilt after the token changed or a search failed.
#include "key_fixture.h"

#include "ksp_records.h"
#include "platform/wide_text.h"
#include "simtoken/devices.h"
#include "simtoken/state_store.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace ksptest {
namespace {

using velstor::VELDAKSP_KEY;

// A key handle is the address of the provider's record, which lets a test read the object handles
// in it. Use it only while the key is open.
const VELDAKSP_KEY &KeyRecord(NCRYPT_KEY_HANDLE handle) {
  return *reinterpret_cast<const VELDAKSP_KEY *>(handle);
}

// The characters become the ID bytes, so the provider lists the key under the same text: "JKL" is
// 4A 4B 4C.
IdBytes Id(const std::string &text) { return IdBytes(text.begin(), text.end()); }

// Load is left to each test, so that objects can be on the token before the provider looks at it.
class KeyListTest : public KeyTest {
 protected:
  void SetUp() override {
    KeyTest::SetUp();
    slot_ = AddReaderWithToken("Reader 1", "TOKEN-1");
  }
  CK_SLOT_ID slot_ = 0;
};

// Public objects come first in the order they were put, and private keys without a partner follow.
// PRIV is therefore listed after MNO although it was put earlier. The certificate shares the ID
// JKL and must not add a second entry.
TEST_F(KeyListTest, EnumerationListsPairsAndLoneKeysButNoCertificate) {
  PutKeyPair(slot_, Id("JKL"));
  PutKeyObject(slot_, CKO_PUBLIC_KEY, Id("PUB"));
  PutKeyObject(slot_, CKO_PRIVATE_KEY, Id("PRIV"));
  PutKeyPair(slot_, Id("MNO"));
  PutCertificate(slot_, Id("JKL"), MakeCertificate({{"CN", "TEST"}}));
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  // Before the login the token hides its private objects: the lone private key is not seen.
  EXPECT_EQ(EnumerateNames(provider), (std::vector<std::u16string>{u"JKL", u"PUB", u"MNO"}));
  LogIn(slot_);
  EXPECT_EQ(EnumerateNames(provider),
            (std::vector<std::u16string>{u"JKL", u"PUB", u"MNO", u"PRIV"}));
  const std::vector<std::string> lines = LogLines();
  EXPECT_TRUE(Contains(lines, "Private key paired with public key in object list"));
  EXPECT_TRUE(Contains(lines, "Private key created and added to object list"));
  EXPECT_TRUE(Contains(lines, "Public key created and added to object list"));
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// On an empty token the first call already reports the end and leaves name and state null, so the
// caller has nothing to free. The later calls each spoil one argument: the name pointer, the
// machine flag, an unknown flag.
TEST_F(KeyListTest, AnEmptyTokenEndsAtOnceAndTheStateIsReleasedOnFailure) {
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  NCryptKeyName *name = nullptr;
  void *state = nullptr;
  EXPECT_EQ(Ksp().EnumKeys(provider, nullptr, &name, &state, 0), NTE_NO_MORE_ITEMS);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(Ksp().EnumKeys(provider, nullptr, nullptr, &state, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(Ksp().EnumKeys(provider, nullptr, &name, &state, NCRYPT_MACHINE_KEY_FLAG),
            NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().EnumKeys(provider, nullptr, &name, &state, 0x1), NTE_BAD_FLAGS);
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// IDs pair only if both length and bytes agree. A comparison over the shorter length would take
// ABC or A for the private half of AB. The list holds AB from the public objects, then the two
// private keys in the order they were put.
TEST_F(KeyListTest, PairingNeedsEqualIdsAndDuplicatesAreDropped) {
  PutKeyObject(slot_, CKO_PUBLIC_KEY, Id("AB"));
  PutKeyObject(slot_, CKO_PUBLIC_KEY, Id("AB"));      // a duplicate
  PutKeyObject(slot_, CKO_PRIVATE_KEY, Id("ABC"));    // extends AB: a key of its own
  PutKeyObject(slot_, CKO_PRIVATE_KEY, Id("A"));      // begins AB: a key of its own
  PutKeyObject(slot_, CKO_PUBLIC_KEY, IdBytes{});     // no ID: cannot be named
  LogIn(slot_);
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  EXPECT_EQ(EnumerateNames(provider), (std::vector<std::u16string>{u"AB", u"ABC", u"A"}));
  EXPECT_TRUE(Contains(LogLines(), "Duplicate Key ID error, skip key"));
  NCRYPT_KEY_HANDLE key = 0;
  // The names alone do not show whether a private object was attached to AB; the record does.
  ASSERT_EQ(OpenKeyNamed(provider, u"AB", key), ERROR_SUCCESS);
  EXPECT_NE(KeyRecord(key).hPublicKeyObject, 0u);
  EXPECT_EQ(KeyRecord(key).hPrivateKeyObject, 0u) << "AB has no private partner";
  EXPECT_EQ(Ksp().FreeKey(provider, key), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// A CKA_ID of 200 bytes fills the key record's ID: the key is listed with one character a
// byte and opens by the 400 digits of its hexadecimal name.
TEST_F(KeyListTest, AnIdThatFillsTheRecordIsListedAndOpensByItsHexName) {
  IdBytes full(200);
  for (std::size_t i = 0; i < full.size(); ++i) full[i] = static_cast<unsigned char>('A' + i % 26);
  full.back() = 'Z';
  PutKeyPair(slot_, full);
  LogIn(slot_);
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  const std::u16string name(full.begin(), full.end());
  EXPECT_EQ(EnumerateNames(provider), std::vector<std::u16string>{name});
  std::u16string hex;
  for (unsigned char byte : full) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", byte);
    hex += char16_t(digits[0]);
    hex += char16_t(digits[1]);
  }
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKeyNamed(provider, hex, key), ERROR_SUCCESS);
  EXPECT_EQ(std::u16string(KeyRecord(key).pszKeyName), name);
  EXPECT_EQ(KeyRecord(key).cbKeyId, 200u);
  EXPECT_EQ(IdBytes(KeyRecord(key).rgbKeyId, KeyRecord(key).rgbKeyId + 200), full);
  EXPECT_NE(KeyRecord(key).hPublicKeyObject, 0u);
  EXPECT_NE(KeyRecord(key).hPrivateKeyObject, 0u);
  EXPECT_EQ(Ksp().FreeKey(provider, key), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// For a request that must fail, opens stays empty and is not compared.
struct NameCase {
  std::u16string requested;
  SECURITY_STATUS expected;
  std::u16string opens;  // the listed key it opens
};

// Names, hexadecimal forms and labels match without regard to case, and a reader name may stand in
// front, ended by | or \. Whatever form is used, the opened key reports the name made from its ID:
// "Mail signing key" opens JK.
TEST_F(KeyListTest, KeysOpenByExactNameHexFormReaderPrefixOrLabel) {
  PutKeyPair(slot_, Id("JKL"));
  PutKeyPair(slot_, Id("JK"), "Mail signing key");
  // The zero byte ends the name before 0x41, so neither the empty request nor the hexadecimal form
  // 0041 may open this key.
  PutKeyPair(slot_, IdBytes{0x00, 0x41});  // named "": answers to no name
  PutKeyPair(slot_, IdBytes{0xE4, 0x31});  // a byte from 0x80 up is one character
  LogIn(slot_);
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  const NameCase cases[] = {
      {u"JKL", ERROR_SUCCESS, u"JKL"},
      {u"jkl", ERROR_SUCCESS, u"JKL"},
      {u"JK", ERROR_SUCCESS, u"JK"},
      {u"4A4B4C", ERROR_SUCCESS, u"JKL"},
      {u"4a4b4c", ERROR_SUCCESS, u"JKL"},
      {u"Reader 1|JKL", ERROR_SUCCESS, u"JKL"},
      {u"Reader 1\\jk", ERROR_SUCCESS, u"JK"},
      {u"Mail signing key", ERROR_SUCCESS, u"JK"},
      {u"mail signing key", ERROR_SUCCESS, u"JK"},
      {u"\u00E41", ERROR_SUCCESS, u"\u00E41"},
      {u"E431", ERROR_SUCCESS, u"\u00E41"},
      // Longer, shorter, odd or partial forms open nothing.
      {u"JKLM", NTE_BAD_KEYSET, u""},
      {u"J", NTE_BAD_KEYSET, u""},
      {u"4A4B4", NTE_BAD_KEYSET, u""},
      {u"4A4B4C4D", NTE_BAD_KEYSET, u""},
      {u"4A4G4C", NTE_BAD_KEYSET, u""},
      {u"0041", NTE_BAD_KEYSET, u""},
      {u"", NTE_BAD_KEYSET, u""},
      {u"Mail signing", NTE_BAD_KEYSET, u""},
      {u"Reader 1", NTE_BAD_KEYSET, u""},
      {u"Reader 1|", NTE_BAD_KEYSET, u""},
      {u"Reader 2|JKL", NTE_BAD_KEYSET, u""},
  };
  for (const NameCase &c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.requested));
    NCRYPT_KEY_HANDLE key = 0;
    ASSERT_EQ(OpenKeyNamed(provider, c.requested, key), c.expected);
    if (c.expected != ERROR_SUCCESS) {
      // A failed open must not leave a handle behind that a caller might free.
      EXPECT_EQ(key, 0u);
      continue;
    }
    EXPECT_EQ(std::u16string(KeyRecord(key).pszKeyName), c.opens);
    EXPECT_EQ(Ksp().FreeKey(provider, key), ERROR_SUCCESS);
  }
  EXPECT_TRUE(Contains(LogLines(), "Key name match not found"));
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// AT_SIGNATURE asks for a private object and AT_KEYEXCHANGE for a public one, while 0 accepts a
// key with either. Lone keys are used because a pair would satisfy every one of these.
TEST_F(KeyListTest, TheLegacyKeySpecNeedsTheMatchingObject) {
  PutKeyObject(slot_, CKO_PUBLIC_KEY, Id("PUB"));
  PutKeyObject(slot_, CKO_PRIVATE_KEY, Id("PRIV"));
  LogIn(slot_);
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  struct Case {
    const char16_t *name;
    DWORD spec;
    SECURITY_STATUS expected;
  };
  const Case cases[] = {
      {u"PRIV", 0, ERROR_SUCCESS},
      {u"PRIV", AT_SIGNATURE, ERROR_SUCCESS},
      {u"PRIV", AT_KEYEXCHANGE, NTE_BAD_KEYSET},
      {u"PUB", AT_KEYEXCHANGE, ERROR_SUCCESS},
      {u"PUB", AT_SIGNATURE, NTE_BAD_KEYSET},
      {u"NONE", 0, NTE_BAD_KEYSET},
      {u"PUB", 4, NTE_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.name) + " " + std::to_string(c.spec));
    NCRYPT_KEY_HANDLE key = 0;
    EXPECT_EQ(OpenKeyNamed(provider, c.name, key, c.spec), c.expected);
    // OpenKeyNamed zeroes the handle before each call, so a nonzero one was opened in this round.
    if (key) {
      EXPECT_EQ(Ksp().FreeKey(provider, key), ERROR_SUCCESS);
    }
  }
  NCRYPT_KEY_HANDLE key = 0;
  EXPECT_EQ(Ksp().OpenKey(provider, &key, u"PUB", 0, NCRYPT_MACHINE_KEY_FLAG), NTE_NOT_SUPPORTED);
  EXPECT_EQ(Ksp().OpenKey(provider, &key, u"PUB", 0, 0x100), NTE_BAD_FLAGS);
  EXPECT_EQ(Ksp().OpenKey(provider, nullptr, u"PUB", 0, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(Ksp().OpenKey(provider, &key, nullptr, 0, 0), NTE_INVALID_PARAMETER);
  EXPECT_EQ(key, 0u);
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// The same request with AT_SIGNATURE fails before the login and succeeds after it, with no new
// enumeration in between. An application may thus open the provider first and log in later.
TEST_F(KeyListTest, AKeyOpenedBeforeTheLoginFindsItsPrivateObjectAfterIt) {
  PutKeyPair(slot_, Id("SIGN"));
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKeyNamed(provider, u"SIGN", key), ERROR_SUCCESS);
  EXPECT_EQ(KeyRecord(key).hPrivateKeyObject, 0u) << "hidden before the login";
  NCRYPT_KEY_HANDLE signing = 0;
  EXPECT_EQ(OpenKeyNamed(provider, u"SIGN", signing, AT_SIGNATURE), NTE_BAD_KEYSET);
  LogIn(slot_);
  // The list built before the login is kept; the private object is found by the key's ID.
  ASSERT_EQ(OpenKeyNamed(provider, u"SIGN", signing, AT_SIGNATURE), ERROR_SUCCESS);
  // The private object must be in the new record, although it was hidden when the list was built.
  EXPECT_NE(KeyRecord(signing).hPrivateKeyObject, 0u);
  EXPECT_EQ(Ksp().FreeKey(provider, signing), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider, key), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

TEST_F(KeyListTest, KeysAndProvidersAreFreedInEitherOrder) {
  PutKeyPair(slot_, Id("JKL"));
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  NCRYPT_KEY_HANDLE first = 0, second = 0;
  ASSERT_EQ(OpenKeyNamed(provider, u"JKL", first), ERROR_SUCCESS);
  ASSERT_EQ(OpenKeyNamed(provider, u"JKL", second), ERROR_SUCCESS);
  // Each open makes a record of its own, so freeing one handle leaves the other open.
  EXPECT_NE(first, second);
  // Key first: a second free of it is refused.
  EXPECT_EQ(Ksp().FreeKey(provider, first), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider, first), NTE_INVALID_HANDLE);
  DWORD length = 0;
  EXPECT_EQ(Ksp().GetKeyProperty(provider, first, u"Length", nullptr, 0, &length, 0),
            NTE_INVALID_HANDLE);
  // Provider first: its open key goes with it.
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider, second), NTE_INVALID_HANDLE);
  EXPECT_EQ(Ksp().FreeProvider(provider), NTE_INVALID_HANDLE);
}

// A key handle is valid only together with the provider handle that opened it, even if both
// providers show the same token.
TEST_F(KeyListTest, AKeyIsKnownOnlyThroughTheProviderThatOpenedIt) {
  PutKeyPair(slot_, Id("JKL"));
  Load();
  const NCRYPT_PROV_HANDLE one = OpenProviderOk();
  const NCRYPT_PROV_HANDLE two = OpenProviderOk();
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKeyNamed(one, u"JKL", key), ERROR_SUCCESS);
  DWORD length = 0;
  EXPECT_EQ(Ksp().GetKeyProperty(two, key, u"Length", nullptr, 0, &length, 0), NTE_INVALID_HANDLE);
  EXPECT_EQ(Ksp().FreeKey(two, key), NTE_INVALID_HANDLE);
  // A key handle is no provider handle, nor the other way round.
  EXPECT_EQ(Ksp().FreeProvider(key), NTE_INVALID_HANDLE);
  EXPECT_EQ(Ksp().FreeKey(one, one), NTE_INVALID_HANDLE);
  // This succeeds only if the refused calls above did not release the key.
  EXPECT_EQ(Ksp().FreeKey(one, key), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(two), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(one), ERROR_SUCCESS);
}

// Three changes, three ways to notice them: a new enumeration, an open that finds no match in the
// list, and an open whose listed objects have disappeared.
TEST_F(KeyListTest, TheListFollowsTheTokenAfterItChanged) {
  PutKeyPair(slot_, Id("OLD"));
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  EXPECT_EQ(EnumerateNames(provider), (std::vector<std::u16string>{u"OLD"}));
  PutKeyPair(slot_, Id("NEW"));
  // A new enumeration builds the list again.
  EXPECT_EQ(EnumerateNames(provider), (std::vector<std::u16string>{u"OLD", u"NEW"}));
  // An open of a key the list does not hold yet looks at the token again.
  PutKeyPair(slot_, Id("NEWER"));
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKeyNamed(provider, u"NEWER", key), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider, key), ERROR_SUCCESS);
  // A listed key whose objects are gone is looked up again, and is gone.
  simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
    simtoken::Token &token = *simtoken::FindReader(state, slot_)->token;
    // erase returns the next element, so the loop must not step on after it: the private object of
    // OLD stands right behind the public one and would be skipped.
    for (auto at = token.objects.begin(); at != token.objects.end();)
      at = at->attributes[CKA_ID] == simtoken::Bytes{'O', 'L', 'D'} ? token.objects.erase(at) : at + 1;
  });
  // OLD was still on the token when the list was last built, so a match in the list alone is not
  // enough to open a key.
  EXPECT_EQ(OpenKeyNamed(provider, u"OLD", key), NTE_BAD_KEYSET);
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// The module function that fails, and how many of its calls do.
struct SearchFault {
  const char *function;
  CK_ULONG count;
};

// gtest prints the parameter with this operator; without it the bytes of the struct would be
// shown.
std::ostream &operator<<(std::ostream &out, const SearchFault &fault) {
  return out << fault.function << " x" << fault.count;
}

class KeyListFaultTest : public KeyListTest, public ::testing::WithParamInterface<SearchFault> {};

// MNO is added after the first listing, so the results tell the builds apart: the old list has JKL
// only, the next good one has JKL and MNO. A search left active by the failed build would make the
// next C_FindObjectsInit on that session fail.
TEST_P(KeyListFaultTest, AFailedBuildKeepsTheOldListAndTheNextSearchWorks) {
  PutKeyPair(slot_, Id("JKL"));
  Load();
  const NCRYPT_PROV_HANDLE provider = OpenProviderOk();
  EXPECT_EQ(EnumerateNames(provider), (std::vector<std::u16string>{u"JKL"}));
  PutKeyPair(slot_, Id("MNO"));
  // With a count of 1 the fault is spent on the enumeration below, so the searches after it run
  // normally.
  InjectFault(GetParam().function, GetParam().count, CKR_DEVICE_ERROR);
  NCryptKeyName *name = nullptr;
  void *state = nullptr;
  EXPECT_EQ(Ksp().EnumKeys(provider, nullptr, &name, &state, 0), NTE_INTERNAL_ERROR);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(state, nullptr);
  // The list of the last good build still answers.
  NCRYPT_KEY_HANDLE key = 0;
  // The failed build must not have cleared the list before it had a new one to put in its place.
  ASSERT_EQ(OpenKeyNamed(provider, u"JKL", key), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider, key), ERROR_SUCCESS);
  // Every search was finished: the next one starts on the same session.
  EXPECT_EQ(EnumerateNames(provider), (std::vector<std::u16string>{u"JKL", u"MNO"}));
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

// One case for each module call a build depends on: starting the search, fetching handles, ending
// the search and reading attributes.
INSTANTIATE_TEST_SUITE_P(
    Faults, KeyListFaultTest,
    ::testing::Values(SearchFault{"C_FindObjects", 1},
                      SearchFault{"C_FindObjectsInit", 1},
                      SearchFault{"C_FindObjectsFinal", 1},
                      SearchFault{"C_GetAttributeValue", 1}),
    [](const ::testing::TestParamInfo<SearchFault> &info) {
      // Drops the leading "C_" and adds the count, so the first case is named FindObjects1.
      return std::string(info.param.function).substr(2) + std::to_string(info.param.count);
    });

}  // namespace
}  // namespace ksptest
