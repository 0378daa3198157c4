// Key creation, overwrite, deletion, import and export through the router, checked on the
// token's stored objects and with OpenSSL.
#include "crypto_fixture.h"
#include "memory_scan.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <string>
#include <vector>

namespace ksptest {
namespace {

// Runs whole key lifecycles against the provider's function table, then checks the device state
// behind it, so a status code that disagrees with what the token holds is noticed. A key passes
// through CreatePersistedKey or ImportKey, then FinalizeKey, and only a finished key can sign or
// be exported. DeleteKey removes token objects but leaves the handle alive, so the tests still
// call FreeKey after it. The tests share the slot and provider handle of the base fixture, and the
// helpers here count stored objects, probe the login, wrap blobs and check signatures with
// OpenSSL. Injected faults and scripted registry values drive the failure paths.
class KeyLifecycleTest : public CryptoTest {
 protected:
  std::size_t Stored(CK_OBJECT_CLASS objectClass) const {
    return StoredObjects(slot_, objectClass).size();
  }
  // The label is compared as raw bytes without a terminator, so a longer label that merely starts
  // with the same text does not count. What is counted is matching attributes, which equals the
  // number of objects as long as each carries one CKA_LABEL.
  std::size_t StoredWithLabel(CK_OBJECT_CLASS objectClass, const std::string &label) const {
    std::size_t count = 0;
    for (const auto &object : StoredObjects(slot_, objectClass))
      for (const auto &attribute : object)
        if (attribute.first == CKA_LABEL &&
            attribute.second == std::vector<unsigned char>(label.begin(), label.end()))
          ++count;
    return count;
  }
  // Whether the User is logged in on the token (the login state is the process's).
  bool TokenLoggedIn() {
    // Opens a session of its own only to read the state: PKCS #11 shares the login among all
    // sessions an application has on a token, so this one shows a login made elsewhere. If a call
    // fails, the zeroed info reads as a public session and the answer is false, beside the
    // reported failure.
    CK_SESSION_HANDLE session = 0;
    EXPECT_EQ(Module().C_OpenSession(slot_, CKF_SERIAL_SESSION, nullptr, nullptr, &session), CKR_OK);
    CK_SESSION_INFO info{};
    EXPECT_EQ(Module().C_GetSessionInfo(session, &info), CKR_OK);
    EXPECT_EQ(Module().C_CloseSession(session), CKR_OK);
    return info.state == CKS_RO_USER_FUNCTIONS || info.state == CKS_RW_USER_FUNCTIONS;
  }
  // `blob` with its part after the clear 8 bytes encrypted under `importKey`.
  Bytes Wrapped(NCRYPT_KEY_HANDLE importKey, const Bytes &blob) {
    // The clear 8 bytes are the magic and the bit length, the first two ULONGs of the blob header.
    // The rest goes into a single PKCS #1 v1.5 block, so with a 2048-bit import key it can be at
    // most 256 - 11 = 245 bytes long.
    PkeyPtr wrapping = KeyFromPublicBlob(ExportPublic(importKey));
    Bytes wrapped(blob.begin(), blob.begin() + 8);
    const Bytes rest = OpensslEncrypt(wrapping.get(), Bytes(blob.begin() + 8, blob.end()));
    wrapped.insert(wrapped.end(), rest.begin(), rest.end());
    return wrapped;
  }
  // A SHA-256 signature of the key that OpenSSL verifies with `publicBlob`.
  bool SignsFor(NCRYPT_KEY_HANDLE key, const Bytes &publicBlob) {
    // The verifier comes from the blob passed in, not from a fresh export of the handle. That way
    // a handle that has come to hold a different key than the caller believes gives false. A
    // malformed blob gives a null verifier and also ends in false.
    const Bytes hash = Digest(EVP_sha256(), "signed after the overwrite");
    SECURITY_STATUS status = 0;
    const Bytes signature = Sign(key, hash, &status);
    PkeyPtr verifier = KeyFromPublicBlob(publicBlob);
    return status == ERROR_SUCCESS && verifier &&
           OpensslVerify(verifier.get(), EVP_sha256(), hash, signature);
  }
};

TEST_F(KeyLifecycleTest, CreationChecksItsArgumentsAndTheRegistryLength) {
  NCRYPT_KEY_HANDLE key = 0;
  struct Case {
    const WCHAR *alg;
    const WCHAR *name;
    DWORD spec;
    DWORD flags;
    SECURITY_STATUS expected;
  };
  const std::u16string longName(64, u'n');
  // Each row spoils one argument and keeps the others valid, so the status belongs to that
  // argument alone. Lower-case "rsa" shows that the algorithm name is matched by case, 3 is
  // neither of the legacy specs AT_KEYEXCHANGE (1) and AT_SIGNATURE (2), and the long name has 64
  // characters.
  const Case cases[] = {
      {u"rsa", u"k", 0, 0, NTE_NOT_SUPPORTED},
      {NCRYPT_RSA_ALGORITHM, u"k", 3, 0, NTE_INVALID_PARAMETER},
      {NCRYPT_RSA_ALGORITHM, u"k", 0, 0x1, NTE_BAD_FLAGS},
      {nullptr, u"k", 0, 0, NTE_INVALID_PARAMETER},
      {NCRYPT_RSA_ALGORITHM, longName.c_str(), 0, 0, NTE_INVALID_PARAMETER},
  };
  for (const Case &c : cases)
    EXPECT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, c.alg, c.name, c.spec, c.flags), c.expected);
  // A bad registry length is reported by CreatePersistedKey already, not first by FinalizeKey.
  // 1000 is a plausible size but no multiple of 512.
  for (DWORD length : {1000u, 4u, 0u}) {
    SetDword(kRegistrationKey, u"Default Key Length", length);
    EXPECT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"k", 0, 0),
              NTE_INTERNAL_ERROR) << length;
  }
  // Without the value there is no built-in length to fall back on: creation fails just as it does
  // with a bad one.
  DeleteValue(kRegistrationKey, u"Default Key Length");
  EXPECT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"k", 0, 0),
            NTE_INTERNAL_ERROR);
  SetDword(kRegistrationKey, u"Default Key Length", 1024);
  const NCRYPT_KEY_HANDLE made = CreateKey(u"Short key");
  // An RSAPUBLICBLOB is a 24-byte header, the exponent (3 bytes for 65537) and the modulus, here
  // 1024 / 8 = 128 bytes: 155 in all.
  ASSERT_EQ(ExportPublic(made).size(), 24u + 3u + 128u);
  // CreateKey has finalised the key already, so a second FinalizeKey must be refused instead of
  // generating another pair.
  EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, made, 0), NTE_BAD_KEY_STATE);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, made), ERROR_SUCCESS);
}

TEST_F(KeyLifecycleTest, AFailedOverwriteKeepsTheOldKeyAndASuccessfulOneReplacesIt) {
  const NCRYPT_KEY_HANDLE old = CreateKey(u"Signing key");
  const Bytes oldBlob = ExportPublic(old);
  NCRYPT_KEY_HANDLE again = 0;
  EXPECT_EQ(Ksp().CreatePersistedKey(provider_handle_, &again, NCRYPT_RSA_ALGORITHM, u"Signing key", 0, 0),
            NTE_EXISTS);
  // With the overwrite flag the call only prepares the replacement. The old pair stays on the
  // token until FinalizeKey has made the new one, which is what the failed attempt below relies
  // on.
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &again, NCRYPT_RSA_ALGORITHM, u"Signing key", 0,
                                     NCRYPT_OVERWRITE_KEY_FLAG),
            ERROR_SUCCESS);
  // The fault hits one generation only. The first FinalizeKey therefore fails, and the second one
  // on the same handle succeeds, which shows that a failure leaves the handle unfinished but
  // usable.
  InjectFault("C_GenerateKeyPair", 1, CKR_DEVICE_ERROR);
  EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, again, 0), NTE_INTERNAL_ERROR);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 1u);
  EXPECT_EQ(Stored(CKO_PRIVATE_KEY), 1u);
  // Equal counts alone would not tell the old pair from a new one, so the blob is compared, and a
  // signature of 256 bytes (2048 bits) shows that the private half still works.
  EXPECT_EQ(ExportPublic(old), oldBlob);
  EXPECT_EQ(Sign(old, Digest(EVP_sha256(), "still there")).size(), 256u);
  ASSERT_EQ(Ksp().FinalizeKey(provider_handle_, again, 0), ERROR_SUCCESS);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 1u);
  EXPECT_EQ(Stored(CKO_PRIVATE_KEY), 1u);
  EXPECT_NE(ExportPublic(again), oldBlob);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, again), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, old), ERROR_SUCCESS);
}

TEST_F(KeyLifecycleTest, AnOverwriteWhoseDestroyFailsLeavesOneUsablePairOfTheName) {
  struct Case {
    const char *name;
    // Number of C_DestroyObject calls let through before one fails. With 0 the old private object
    // cannot be destroyed; with 1 it is gone and the old public object is the one that stays.
    CK_ULONG destroysBeforeTheFault;  // the old private object goes first
    bool oldKeyKept;
  };
  const Case cases[] = {
      {"old private object stays", 0, true},
      {"old public object stays", 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const NCRYPT_KEY_HANDLE old = CreateKey(u"Replaced key");
    const Bytes oldBlob = ExportPublic(old);
    NCRYPT_KEY_HANDLE again = 0;
    ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &again, NCRYPT_RSA_ALGORITHM, u"Replaced key", 0,
                                       NCRYPT_OVERWRITE_KEY_FLAG),
              ERROR_SUCCESS);
    InjectFaultAfter("C_DestroyObject", c.destroysBeforeTheFault, 1, CKR_DEVICE_ERROR);
    EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, again, 0), NTE_INTERNAL_ERROR);
    // Holds in both cases: either the old private object stayed and the new one was taken back, or
    // the old one went and the new one was kept. Two would make the name ambiguous, none would
    // lose the key.
    EXPECT_EQ(StoredWithLabel(CKO_PRIVATE_KEY, "Replaced key"), 1u);
    if (c.oldKeyKept) {
      // The new pair went again; the old key is untouched and the overwrite can be retried.
      EXPECT_EQ(StoredWithLabel(CKO_PUBLIC_KEY, "Replaced key"), 1u);
      EXPECT_EQ(ExportPublic(old), oldBlob);
      EXPECT_TRUE(SignsFor(old, oldBlob));
      // The rollback returns the new handle to its unfinished state, so it must not sign. The same
      // state is what lets FinalizeKey be called on it again below.
      SECURITY_STATUS status = 0;
      Sign(again, Digest(EVP_sha256(), "unfinished"), &status);
      EXPECT_EQ(status, NTE_BAD_KEY_STATE);
      ASSERT_EQ(Ksp().FinalizeKey(provider_handle_, again, 0), ERROR_SUCCESS);
      EXPECT_EQ(StoredWithLabel(CKO_PUBLIC_KEY, "Replaced key"), 1u);
      EXPECT_EQ(StoredWithLabel(CKO_PRIVATE_KEY, "Replaced key"), 1u);
    } else {
      // The old private key is gone already: the new pair is kept and the handle holds it;
      // only the old public object is left over.
      EXPECT_EQ(StoredWithLabel(CKO_PUBLIC_KEY, "Replaced key"), 2u);
      // Although FinalizeKey reported an error, the handle is finished in this case, so calling it
      // again is refused and cannot generate a third pair.
      EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, again, 0), NTE_BAD_KEY_STATE);
    }
    // From here both cases agree: the new handle owns a complete new pair, after the retry in the
    // first case and despite the error in the second.
    const Bytes newBlob = ExportPublic(again);
    EXPECT_NE(newBlob, oldBlob);
    EXPECT_TRUE(SignsFor(again, newBlob));
    EXPECT_EQ(Ksp().DeleteKey(provider_handle_, again, 0), ERROR_SUCCESS);
    EXPECT_EQ(Stored(CKO_PRIVATE_KEY), 0u);
    // The left-over public object goes with the old handle, which reports its lost private one.
    if (!c.oldKeyKept) {
      EXPECT_EQ(Ksp().DeleteKey(provider_handle_, old, 0), NTE_INTERNAL_ERROR);
    }
    // The token must be empty again before the next case, which creates a key of the same name
    // without the overwrite flag and would otherwise get NTE_EXISTS.
    EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 0u);
    for (const NCRYPT_KEY_HANDLE key : {again, old}) EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  }
}

TEST_F(KeyLifecycleTest, DeletingAnUnfinishedKeyLeavesTheTokenAndAFinishedOneGoesWhole) {
  const NCRYPT_KEY_HANDLE old = CreateKey(u"Kept key");
  NCRYPT_KEY_HANDLE unfinished = 0;
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &unfinished, NCRYPT_RSA_ALGORITHM, u"Kept key", 0,
                                     NCRYPT_OVERWRITE_KEY_FLAG),
            ERROR_SUCCESS);
  EXPECT_EQ(Ksp().DeleteKey(provider_handle_, unfinished, 0x1), NTE_BAD_FLAGS);
  // The unfinished handle carries the same name as the finished key. Deleting by name here would
  // destroy the old pair, so the counts after it must still be one and one.
  EXPECT_EQ(Ksp().DeleteKey(provider_handle_, unfinished, 0), ERROR_SUCCESS);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 1u);
  EXPECT_EQ(Stored(CKO_PRIVATE_KEY), 1u);
  EXPECT_EQ(Ksp().DeleteKey(provider_handle_, old, NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 0u);
  EXPECT_EQ(Stored(CKO_PRIVATE_KEY), 0u);
  // The deleted handle no longer names objects.
  SECURITY_STATUS status = 0;
  // DeleteKey does not end the handle: it still answers, with a state error, and has to be
  // released by FreeKey like any other.
  Sign(old, Digest(EVP_sha1(), "gone"), &status);
  EXPECT_EQ(status, NTE_BAD_KEY_STATE);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, unfinished), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, old), ERROR_SUCCESS);
}

TEST_F(KeyLifecycleTest, AnImportedPublicKeyKeepsItsExponentAndEncryptsForOpenssl) {
  PkeyPtr openssl = NewRsaKey(2048, 65539);  // 01 00 03: not a palindrome
  ASSERT_TRUE(openssl);
  Bytes blob = BlobOf(openssl.get(), false);
  std::u16string name = u"Imported key";
  // The size is in bytes and includes the terminator: 12 characters give (12 + 1) * 2 = 26. The
  // buffer only points into the string, so the string has to outlive the import.
  NCryptBuffer buffer{static_cast<ULONG>((name.size() + 1) * 2), NCRYPTBUFFER_PKCS_KEY_NAME, name.data()};
  NCryptBufferDesc parameters{0, 1, &buffer};
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(Ksp().ImportKey(provider_handle_, 0, BCRYPT_RSAPUBLIC_BLOB, &parameters, &key, blob.data(),
                            static_cast<DWORD>(blob.size()), 0),
            ERROR_SUCCESS);
  const auto objects = StoredObjects(slot_, CKO_PUBLIC_KEY);
  ASSERT_EQ(objects.size(), 1u);
  bool exponentSeen = false;
  for (const auto &attribute : objects[0]) {
    if (attribute.first != CKA_PUBLIC_EXPONENT) continue;
    exponentSeen = true;
    // 65539 is 0x010003, which the blob holds as 01 00 03. The token object is expected to hold it
    // as a four-byte little-endian number, 03 00 01 00. With 65537 the three significant bytes
    // read the same both ways, and a wrong byte order could go unnoticed.
    EXPECT_EQ(attribute.second, (std::vector<unsigned char>{0x03, 0x00, 0x01, 0x00}));
  }
  // Without this flag an object lacking the exponent attribute would pass, since the loop would
  // then compare nothing.
  EXPECT_TRUE(exponentSeen);
  PkeyPtr exported = KeyFromPublicBlob(ExportPublic(key));
  ASSERT_TRUE(exported);
  EXPECT_EQ(EVP_PKEY_eq(exported.get(), openssl.get()), 1);
  Bytes message = {'h', 'i'};
  Bytes cipher(256);
  DWORD length = 0;
  ASSERT_EQ(Ksp().Encrypt(provider_handle_, key, message.data(), 2, nullptr, cipher.data(), 256, &length, 0),
            ERROR_SUCCESS);
  cipher.resize(length);
  // Only the OpenSSL key has the private half, so getting the message back proves that the token
  // encrypted with the same modulus and exponent.
  EXPECT_EQ(OpensslDecrypt(openssl.get(), cipher), message);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

TEST_F(KeyLifecycleTest, PrivateBlobsNeverReachTheTokenAndBadBlobsAreRefused) {
  PkeyPtr openssl = NewRsaKey(1024, 65537);
  Bytes privateBlob = BlobOf(openssl.get(), true);
  NCRYPT_KEY_HANDLE key = 0;
  // Without NCRYPT_DO_NOT_FINALIZE_FLAG the import finalises at once, and that is where a private
  // key is refused. With the flag, further down, the import succeeds and the same refusal comes
  // from FinalizeKey instead.
  EXPECT_EQ(Ksp().ImportKey(provider_handle_, 0, BCRYPT_RSAPRIVATE_BLOB, nullptr, &key, privateBlob.data(),
                            static_cast<DWORD>(privateBlob.size()), 0),
            NTE_INTERNAL_ERROR);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 0u);
  EXPECT_EQ(DialogsShown(), 0);  // refused before any PIN is asked
  ASSERT_EQ(Ksp().ImportKey(provider_handle_, 0, BCRYPT_RSAPRIVATE_BLOB, nullptr, &key, privateBlob.data(),
                            static_cast<DWORD>(privateBlob.size()), NCRYPT_DO_NOT_FINALIZE_FLAG),
            ERROR_SUCCESS);
  // Its parts are sized by its length, which another length would misstate.
  DWORD otherLength = 4096;
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key, NCRYPT_LENGTH_PROPERTY,
                                 reinterpret_cast<PBYTE>(&otherLength), sizeof otherLength, 0),
            NTE_BAD_KEY_STATE);
  DWORD sameLength = 1024;
  EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key, NCRYPT_LENGTH_PROPERTY,
                                 reinterpret_cast<PBYTE>(&sameLength), sizeof sameLength, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, key, 0), NTE_INTERNAL_ERROR);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 0u);
  EXPECT_EQ(Stored(CKO_PRIVATE_KEY), 0u);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);

  const Bytes good = BlobOf(openssl.get(), false);
  // Overwrites one ULONG of the blob header, counted from 0: magic, bit length, exponent size,
  // modulus size, first prime size, second prime size. withField(3, 127) thus declares a 127-byte
  // modulus where 1024 bits need 128. An empty base stands for the good public blob.
  auto withField = [&](int field, ULONG value, const Bytes &base = {}) {
    Bytes blob = base.empty() ? good : base;
    std::memcpy(blob.data() + 4 * field, &value, 4);
    return blob;
  };
  struct Case {
    const char *name;
    const WCHAR *type;
    Bytes blob;
    SECURITY_STATUS expected;
  };
  // The good blob has 24 + 3 + 128 = 155 bytes, so the cut ones end inside the header (20) or one
  // byte short of the modulus (154). For 1024 bits each prime has to be 64 bytes; the last row
  // starts from the private blob so that only the second prime's size, 63, is wrong.
  const Case cases[] = {
      {"no type", nullptr, good, NTE_INVALID_PARAMETER},
      {"full private", BCRYPT_RSAFULLPRIVATE_BLOB, good, NTE_NOT_SUPPORTED},
      {"header cut", BCRYPT_RSAPUBLIC_BLOB, Bytes(good.begin(), good.begin() + 20), NTE_INTERNAL_ERROR},
      {"modulus not BitLength / 8", BCRYPT_RSAPUBLIC_BLOB, withField(3, 127), NTE_BAD_DATA},
      {"bit length 4", BCRYPT_RSAPUBLIC_BLOB, withField(1, 4), NTE_BAD_DATA},
      {"declares more than it holds", BCRYPT_RSAPUBLIC_BLOB, Bytes(good.begin(), good.end() - 1),
       NTE_INTERNAL_ERROR},
      {"primes not BitLength / 16", BCRYPT_RSAPRIVATE_BLOB, good, NTE_BAD_DATA},
      {"second prime not BitLength / 16", BCRYPT_RSAPRIVATE_BLOB, withField(5, 63, privateBlob), NTE_BAD_DATA},
  };
  for (const Case &c : cases) {
    Bytes blob = c.blob;
    EXPECT_EQ(Ksp().ImportKey(provider_handle_, 0, c.type, nullptr, &key, blob.data(),
                              static_cast<DWORD>(blob.size()), 0),
              c.expected)
        << c.name;
  }
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 0u);
}

TEST_F(KeyLifecycleTest, AWrappedPublicBlobDecryptsUnderTheImportKeyInOneBlock) {
  const NCRYPT_KEY_HANDLE importKey = CreateKey(u"Import key");
  PkeyPtr imported = NewRsaKey(512, 65537);
  // Of these 91 bytes 83 are encrypted, well within the 245 that one block of the 2048-bit import
  // key can take.
  const Bytes blob = BlobOf(imported.get(), false);  // 24 + 3 + 64 bytes
  Bytes wrapped = Wrapped(importKey, blob);
  const Bytes rest(wrapped.begin() + 8, wrapped.end());
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(Ksp().ImportKey(provider_handle_, importKey, BCRYPT_RSAPUBLIC_BLOB, nullptr, &key,
                            wrapped.data(), static_cast<DWORD>(wrapped.size()), 0),
            ERROR_SUCCESS);
  PkeyPtr exported = KeyFromPublicBlob(ExportPublic(key));
  ASSERT_TRUE(exported);
  EXPECT_EQ(EVP_PKEY_eq(exported.get(), imported.get()), 1);
  // A second block is not taken, and too short a blob has no clear header.
  Bytes twoBlocks = wrapped;
  // The appended block is a valid ciphertext by itself, so the refusal is due to the length, 8 +
  // 512 bytes, and not to data that fails to decrypt.
  twoBlocks.insert(twoBlocks.end(), rest.begin(), rest.end());
  NCRYPT_KEY_HANDLE other = 0;
  EXPECT_EQ(Ksp().ImportKey(provider_handle_, importKey, BCRYPT_RSAPUBLIC_BLOB, nullptr, &other,
                            twoBlocks.data(), static_cast<DWORD>(twoBlocks.size()), 0),
            NTE_INTERNAL_ERROR);
  EXPECT_EQ(Ksp().ImportKey(provider_handle_, importKey, BCRYPT_RSAPUBLIC_BLOB, nullptr, &other,
                            wrapped.data(), 7, 0),
            NTE_BAD_DATA);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, importKey), ERROR_SUCCESS);
}

}  // namespace
}  // namespace ksptest

namespace ksptest {
namespace {

TEST_F(KeyLifecycleTest, ALonePublicKeyOfTheNameIsNeitherReplacedNorDeleted) {
  PutKeyObject(slot_, CKO_PUBLIC_KEY, {'L', 'N'}, "Lone key");
  NCRYPT_KEY_HANDLE key = 0;
  // A public object without its private half does not make the name taken: creation succeeds
  // without the overwrite flag, where a full pair would give NTE_EXISTS.
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"Lone key", 0, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(Ksp().DeleteKey(provider_handle_, key, 0), ERROR_SUCCESS);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 1u);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"Lone key", 0, 0),
            ERROR_SUCCESS);
  ASSERT_EQ(Ksp().FinalizeKey(provider_handle_, key, 0), ERROR_SUCCESS);
  // The lone object and the new public one now stand side by side under one label, since
  // finalising adds a pair and leaves the lone object in place.
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 2u);
  EXPECT_EQ(Stored(CKO_PRIVATE_KEY), 1u);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

TEST_F(KeyLifecycleTest, SilentKeyOperationsShowNoWindowWhenNoPinIsCached) {
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"Silent key", 0,
                                     NCRYPT_SILENT_FLAG),
            ERROR_SUCCESS);
  // Creating the key needed no PIN, but generating it does, and silence forbids asking. The
  // failure leaves the handle unfinished, so the call without the flag can complete the same key.
  EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, key, NCRYPT_SILENT_FLAG), NTE_SILENT_CONTEXT);
  EXPECT_EQ(DialogsShown(), 0);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 0u);
  // Without the flag the dialog asks, and the key is made.
  EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, key, 0), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 1);
  // The PIN given in the dialog above is remembered, so the silent delete can work, and the count
  // stays at one.
  EXPECT_EQ(Ksp().DeleteKey(provider_handle_, key, NCRYPT_SILENT_FLAG), ERROR_SUCCESS);
  EXPECT_EQ(DialogsShown(), 1);
  EXPECT_EQ(Stored(CKO_PUBLIC_KEY), 0u);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

TEST_F(KeyLifecycleTest, EverySuccessfulImportLogsTheTokenOut) {
  const NCRYPT_KEY_HANDLE importKey = CreateKey(u"Import key");
  PkeyPtr openssl = NewRsaKey(512, 65537);
  const Bytes publicBlob = BlobOf(openssl.get(), false);
  const Bytes privateBlob = BlobOf(openssl.get(), true);
  std::u16string name = u"Imported key";
  NCryptBuffer buffer{static_cast<ULONG>((name.size() + 1) * 2), NCRYPTBUFFER_PKCS_KEY_NAME, name.data()};
  NCryptBufferDesc named{0, 1, &buffer};
  struct Case {
    const char *name;
    NCRYPT_KEY_HANDLE importKey;
    const WCHAR *type;
    NCryptBufferDesc *parameters;
    Bytes blob;
    DWORD flags;
  };
  // The wrapped blob is built here, before the loop, because wrapping needs the import key's
  // public half from ExportKey. The last row shows that the logout does not depend on the import
  // being finalised.
  const Case cases[] = {
      {"named public blob", 0, BCRYPT_RSAPUBLIC_BLOB, &named, publicBlob, 0},
      {"nameless public blob", 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, publicBlob, 0},
      {"wrapped public blob", importKey, BCRYPT_RSAPUBLIC_BLOB, nullptr, Wrapped(importKey, publicBlob), 0},
      {"unfinished private blob", 0, BCRYPT_RSAPRIVATE_BLOB, nullptr, privateBlob, NCRYPT_DO_NOT_FINALIZE_FLAG},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case ended logged out. Without a new login the check after the import would
    // pass even if the import did nothing to the login.
    if (!TokenLoggedIn()) LogIn(slot_);
    ASSERT_TRUE(TokenLoggedIn());
    Bytes blob = c.blob;
    NCRYPT_KEY_HANDLE key = 0;
    ASSERT_EQ(Ksp().ImportKey(provider_handle_, c.importKey, c.type, c.parameters, &key, blob.data(),
                              static_cast<DWORD>(blob.size()), c.flags),
              ERROR_SUCCESS);
    EXPECT_FALSE(TokenLoggedIn());
    EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  }
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, importKey), ERROR_SUCCESS);
}

// The parts of a private blob, random here: a private key is refused before its parts are
// used, so they need not make up a key. The test holds them only shifted.
TEST_F(KeyLifecycleTest, NoCopyOfAnImportedPrivateBlobIsLeftOnceItsHandleIsGone) {
  if (!testsupport::CanSearchMemory()) GTEST_SKIP() << "memory cannot be searched in this build";
  // Added to each byte modulo 256, so 0x10 is held as 0xB5 and 0x60 as 0x05. The search is given
  // the shifted text and the shift, which keeps the test's own copy from being taken for a leak.
  constexpr unsigned char kShift = 0xA5;
  const NCRYPT_KEY_HANDLE importKey = CreateKey(u"Import key");
  PkeyPtr wrapping = KeyFromPublicBlob(ExportPublic(importKey));
  // 512 bits: the header, a 3-byte exponent, a 64-byte modulus and two 32-byte primes.
  constexpr std::size_t kPrime1At = 24 + 3 + 64, kPrimeBytes = 32;
  Bytes shifted(kPrime1At + 2 * kPrimeBytes);
  ASSERT_EQ(RAND_bytes(shifted.data(), static_cast<int>(shifted.size())), 1);
  const ULONG header[6] = {BCRYPT_RSAPRIVATE_MAGIC, 512, 3, 64, kPrimeBytes, kPrimeBytes};
  // The header is shifted as well, so that one subtraction over the whole buffer restores the
  // complete blob.
  for (std::size_t i = 0; i < sizeof header; ++i)
    shifted[i] = static_cast<unsigned char>(reinterpret_cast<const unsigned char *>(header)[i] + kShift);
  // The second half of each prime: a freed block loses its first 16 bytes to the heap's
  // own links, the rest of a copy left in it stays.
  const std::string prime1(shifted.begin() + kPrime1At + kPrimeBytes / 2, shifted.begin() + kPrime1At + kPrimeBytes);
  const std::string prime2(shifted.end() - kPrimeBytes / 2, shifted.end());

  struct Case {
    const char *name;
    bool wrapped;
    DWORD flags;
    SECURITY_STATUS expected;
  };
  const Case cases[] = {
      {"in clear, unfinished", false, NCRYPT_DO_NOT_FINALIZE_FLAG, ERROR_SUCCESS},
      {"in clear, finalised", false, 0, NTE_INTERNAL_ERROR},
      {"wrapped, unfinished", true, NCRYPT_DO_NOT_FINALIZE_FLAG, ERROR_SUCCESS},
      {"wrapped, finalised", true, 0, NTE_INTERNAL_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes data(shifted.size());
    // The true bytes come into being only here, in a buffer that each case wipes before it
    // searches.
    for (std::size_t i = 0; i < shifted.size(); ++i) data[i] = static_cast<unsigned char>(shifted[i] - kShift);
    if (c.wrapped) {
      Bytes rest(data.begin() + 8, data.end());
      const Bytes cipher = OpensslEncrypt(wrapping.get(), rest);
      // Both clear copies are wiped before the vectors shrink, grow or are freed: resize leaves
      // the old bytes in the buffer, and the insert below may move to a new block and release the
      // old one unwiped.
      OPENSSL_cleanse(rest.data(), rest.size());
      OPENSSL_cleanse(data.data() + 8, data.size() - 8);
      data.resize(8);
      data.insert(data.end(), cipher.begin(), cipher.end());
    }
    NCRYPT_KEY_HANDLE key = 0;
    EXPECT_EQ(Ksp().ImportKey(provider_handle_, c.wrapped ? importKey : 0, BCRYPT_RSAPRIVATE_BLOB, nullptr,
                              &key, data.data(), static_cast<DWORD>(data.size()), c.flags),
              c.expected);
    if (c.expected == ERROR_SUCCESS) {
      // An unfinished import has to keep the key's parts for a later FinalizeKey, so the search
      // makes sense only after the handle is freed. A refused import needs no FreeKey.
      EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
    }
    // In the clear cases this buffer still holds both primes and would itself be found by the
    // search. An empty result means no match.
    OPENSSL_cleanse(data.data(), data.size());
    for (const std::string *prime : {&prime1, &prime2}) EXPECT_EQ(testsupport::FindInWritableMemory(*prime, kShift), "");
  }
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, importKey), ERROR_SUCCESS);
}

TEST_F(KeyLifecycleTest, ExportGivesOnlyThePublicBlobOfAFinishedKeyWithItsObject) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"Exported key");
  NCRYPT_KEY_HANDLE unfinished = 0;
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &unfinished, NCRYPT_RSA_ALGORITHM, u"Unfinished key", 0, 0),
            ERROR_SUCCESS);
  // The object has an ID but no label, and the key is then opened under the ID's text, "PO". It
  // has no public object, which the last row of the table needs.
  PutKeyObject(slot_, CKO_PRIVATE_KEY, {'P', 'O'});
  NCRYPT_KEY_HANDLE privateOnly = 0;
  ASSERT_EQ(OpenKeyNamed(provider_handle_, u"PO", privateOnly), ERROR_SUCCESS);
  struct Case {
    const char *name;
    NCRYPT_KEY_HANDLE key;
    NCRYPT_KEY_HANDLE exportKey;
    const WCHAR *type;
    DWORD flags;
    bool resultPointer;
    SECURITY_STATUS expected;
  };
  const Case cases[] = {
      {"private blob", key, 0, BCRYPT_RSAPRIVATE_BLOB, 0, true, NTE_NOT_SUPPORTED},
      {"full private blob", key, 0, BCRYPT_RSAFULLPRIVATE_BLOB, 0, true, NTE_NOT_SUPPORTED},
      {"unknown blob type", key, 0, u"RSAPUBLICBLOB2", 0, true, NTE_NOT_SUPPORTED},
      {"blob type in lower case", key, 0, u"rsapublicblob", 0, true, NTE_NOT_SUPPORTED},
      {"export key given", key, key, BCRYPT_RSAPUBLIC_BLOB, 0, true, NTE_NOT_SUPPORTED},
      {"bad flags", key, 0, BCRYPT_RSAPUBLIC_BLOB, 0x1, true, NTE_BAD_FLAGS},
      {"silent and another flag", key, 0, BCRYPT_RSAPUBLIC_BLOB, NCRYPT_SILENT_FLAG | 0x80, true, NTE_BAD_FLAGS},
      {"unfinished key", unfinished, 0, BCRYPT_RSAPUBLIC_BLOB, 0, true, NTE_BAD_KEY_STATE},
      {"no result pointer", key, 0, BCRYPT_RSAPUBLIC_BLOB, 0, false, NTE_INVALID_PARAMETER},
      {"no public object", privateOnly, 0, BCRYPT_RSAPUBLIC_BLOB, 0, true, NTE_INVALID_PARAMETER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The fill patterns reveal any write: a refused export must leave both the buffer and the
    // result length as they were, although the buffer is large enough for the 283-byte blob.
    Bytes output(1024, 0xCC);
    DWORD result = 0xDEADBEEF;
    EXPECT_EQ(Ksp().ExportKey(provider_handle_, c.key, c.exportKey, c.type, nullptr, output.data(),
                              static_cast<DWORD>(output.size()), c.resultPointer ? &result : nullptr, c.flags),
              c.expected);
    EXPECT_EQ(result, 0xDEADBEEFu);
    EXPECT_EQ(output, Bytes(1024, 0xCC));
  }
  // The silent flag alone is taken.
  DWORD size = 0;
  // A null output asks for the size only: 24 + 3 + 256 = 283 for a 2048-bit key.
  EXPECT_EQ(Ksp().ExportKey(provider_handle_, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size,
                            NCRYPT_SILENT_FLAG),
            ERROR_SUCCESS);
  EXPECT_EQ(size, 24u + 3u + 256u);
  for (const NCRYPT_KEY_HANDLE handle : {key, unfinished, privateOnly})
    EXPECT_EQ(Ksp().FreeKey(provider_handle_, handle), ERROR_SUCCESS);
}

// Keys from 512 to 4096 bits in steps of 512 are made, from the registry's default length
// or the Length property; the lengths around them are refused.
TEST_F(KeyLifecycleTest, KeyLengthsAtTheLimitsAreMadeAndThosePastThemRefused) {
  struct Case {
    DWORD bits;
    bool taken;
  };
  // 512 and 4096 are the limits themselves. 4608 is the next multiple of 512 past the upper one,
  // 1000 lies inside the range but off the step, and 0 is below it.
  const Case cases[] = {{512, true}, {4096, true}, {1000, false}, {4608, false}, {0, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bits);
    SetDword(kRegistrationKey, u"Default Key Length", c.bits);
    NCRYPT_KEY_HANDLE key = 0;
    ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"Default length", 0, 0),
              c.taken ? ERROR_SUCCESS : NTE_INTERNAL_ERROR);
    if (c.taken) {
      DWORD length = 0, size = 0;
      EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key, NCRYPT_LENGTH_PROPERTY,
                                     reinterpret_cast<PBYTE>(&length), sizeof length, &size, 0),
                ERROR_SUCCESS);
      EXPECT_EQ(length, c.bits);
      EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
    }

    // A valid default is put back so that creation succeeds and the Length property alone decides.
    // The same bad length gives NTE_INTERNAL_ERROR from the registry but NTE_NOT_SUPPORTED from
    // the property.
    SetDword(kRegistrationKey, u"Default Key Length", 2048);
    ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"Set length", 0, 0),
              ERROR_SUCCESS);
    DWORD bits = c.bits;
    EXPECT_EQ(Ksp().SetKeyProperty(provider_handle_, key, NCRYPT_LENGTH_PROPERTY,
                                   reinterpret_cast<PBYTE>(&bits), sizeof bits, 0),
              c.taken ? ERROR_SUCCESS : NTE_NOT_SUPPORTED);
    if (c.taken) {
      ASSERT_EQ(Ksp().FinalizeKey(provider_handle_, key, 0), ERROR_SUCCESS);
      // The exported modulus shows that the key was really generated with the set length and not
      // the default 2048: 24 + 3 + 64 = 91 bytes for 512 bits, 539 for 4096.
      EXPECT_EQ(ExportPublic(key).size(), 24u + 3u + c.bits / 8);
      EXPECT_EQ(Ksp().DeleteKey(provider_handle_, key, 0), ERROR_SUCCESS);
    }
    EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  }
}

}  // namespace
}  // namespace ksptest
