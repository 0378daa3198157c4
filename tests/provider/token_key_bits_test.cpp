// Token keys whose CKA_MODULUS_BITS says something else than their modulus (a card written by
// other software): every read and operation answers with a status or the modulus' own values.
#include "crypto_fixture.h"

#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/state_store.h"

#include <openssl/evp.h>

#include <cstring>
#include <string>
#include <vector>

namespace ksptest {
namespace {

class TokenKeyBitsTest : public CryptoTest {
 protected:
  // Overwrites CKA_MODULUS_BITS of both objects of `id` in the stored token, past the checks
  // that object creation makes.
  void SetStoredModulusBits(const IdBytes &id, unsigned long bits) {
    simtoken::StateStore(Root()).Update([&](simtoken::DeviceState &state) {
      simtoken::Reader *reader = simtoken::FindReader(state, slot_);
      ASSERT_TRUE(reader && reader->token);
      int changed = 0;
      for (simtoken::TokenObject &object : reader->token->objects) {
        const auto found = object.attributes.find(CKA_ID);
        if (found == object.attributes.end() || found->second != simtoken::Bytes(id.begin(), id.end()))
          continue;
        object.attributes[CKA_MODULUS_BITS] = simtoken::UlongBytes(bits);
        ++changed;
      }
      ASSERT_EQ(changed, 2);
    });
  }

  SECURITY_STATUS DwordProperty(NCRYPT_KEY_HANDLE key, const WCHAR *name, DWORD &value) {
    DWORD size = 0;
    return Ksp().GetKeyProperty(provider_handle_, key, name, reinterpret_cast<PBYTE>(&value),
                                sizeof value, &size, 0);
  }
};

TEST_F(TokenKeyBitsTest, ABitCountThatIsNotTheModulusNeverBreaksAReadOrAnOperation) {
  struct Case {
    const char *id;  // also the key's name
    unsigned long storedBits;
    SECURITY_STATUS lengthStatus;  // "Length" and "Block Length"
  };
  const Case cases[] = {
      {"B0", 0, NTE_BAD_KEY},
      {"B1", 1, NTE_BAD_KEY},
      {"B7", 7, NTE_BAD_KEY},
      {"B8", 8, ERROR_SUCCESS},        // far below its 1024-bit modulus
      {"BH", 4096, ERROR_SUCCESS},     // above it
      {"BM", 0xFFFFFFFFUL, ERROR_SUCCESS},
  };
  for (const Case &c : cases) {
    const IdBytes id(c.id, c.id + 2);
    PutKeyPair(slot_, id, c.id);
    SetStoredModulusBits(id, c.storedBits);
  }
  std::vector<std::u16string> expectedNames;
  for (const Case &c : cases) expectedNames.emplace_back(c.id, c.id + 2);
  EXPECT_EQ(EnumerateNames(provider_handle_), expectedNames);

  for (const Case &c : cases) {
    SCOPED_TRACE(c.id);
    NCRYPT_KEY_HANDLE key = 0;
    ASSERT_EQ(OpenKeyNamed(provider_handle_, std::u16string(c.id, c.id + 2), key), ERROR_SUCCESS);
    DWORD length = 0xAAAA, blockLength = 0xAAAA;
    EXPECT_EQ(DwordProperty(key, NCRYPT_LENGTH_PROPERTY, length), c.lengthStatus);
    EXPECT_EQ(DwordProperty(key, NCRYPT_BLOCK_LENGTH_PROPERTY, blockLength), c.lengthStatus);
    if (c.lengthStatus == ERROR_SUCCESS) {
      EXPECT_EQ(length, static_cast<DWORD>(c.storedBits));
      EXPECT_EQ(blockLength, static_cast<DWORD>((c.storedBits + 7) / 8));
    } else {
      EXPECT_EQ(length, 0xAAAAu);  // nothing written
      DWORD size = 7;
      EXPECT_EQ(Ksp().GetKeyProperty(provider_handle_, key, NCRYPT_LENGTH_PROPERTY, nullptr, 0, &size, 0),
                NTE_BAD_KEY);
      EXPECT_EQ(size, 0u);
    }

    // The blob and the signature follow the modulus, whatever the bit count says.
    const Bytes blob = ExportPublic(key);
    ASSERT_EQ(blob.size(), 24u + 3u + 128u);
    DWORD blobBits = 0;
    std::memcpy(&blobBits, blob.data() + 4, 4);
    EXPECT_EQ(blobBits, 1024u);
    PkeyPtr verifier = KeyFromPublicBlob(blob);
    ASSERT_TRUE(verifier);
    const Bytes hash = Digest(EVP_sha256(), c.id);
    SECURITY_STATUS status = 0;
    const Bytes signature = Sign(key, hash, &status);
    ASSERT_EQ(status, ERROR_SUCCESS);
    EXPECT_EQ(signature.size(), 128u);
    EXPECT_TRUE(OpensslVerify(verifier.get(), EVP_sha256(), hash, signature));

    // A buffer sized from a too small bit count is refused with the length the key needs.
    Bytes hashCopy = hash;
    Bytes small(1);
    DWORD needed = 0;
    EXPECT_EQ(Ksp().SignHash(provider_handle_, key, nullptr, hashCopy.data(),
                             static_cast<DWORD>(hashCopy.size()), small.data(), 1, &needed, 0),
              NTE_BUFFER_TOO_SMALL);
    EXPECT_EQ(needed, 128u);

    const Bytes message = {'b', 'i', 't', 's'};
    const Bytes cipher = OpensslEncrypt(verifier.get(), message);
    Bytes cipherCopy = cipher;
    Bytes plain(128);
    DWORD plainLength = 0;
    ASSERT_EQ(Ksp().Decrypt(provider_handle_, key, cipherCopy.data(), static_cast<DWORD>(cipherCopy.size()),
                            nullptr, plain.data(), static_cast<DWORD>(plain.size()), &plainLength,
                            NCRYPT_PAD_PKCS1_FLAG),
              ERROR_SUCCESS);
    plain.resize(plainLength);
    EXPECT_EQ(plain, message);
    EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  }
}

}  // namespace
}  // namespace ksptest
