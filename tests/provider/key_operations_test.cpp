// Signing, verification, encryption and decryption through the router, each result checked
// with OpenSSL against the public key the provider exports.
#include "crypto_fixture.h"

#include "platform/debug_output.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <string>
#include <vector>

namespace ksptest {
namespace {

// Runs sign, verify, encrypt, decrypt and export calls through Ksp() and holds the results against
// OpenSSL. A test usually creates a key, exports its public half and rebuilds it as an OpenSSL
// key, so a signature or ciphertext made on one side is checked on the other. Other tests pass
// wrong lengths, flags, pointers and key states and then sign again, because a refused call must
// not block the next one on the shared session. Keys belong to provider_handle_, and each test
// frees its own at the end.
class KeyOperationsTest : public CryptoTest {};

// The digest is a function pointer because EVP_md5 and the others are functions. Calling md()
// gives the EVP_MD used both to hash the message and to verify with OpenSSL.
struct HashCase {
  const char *name;
  const EVP_MD *(*md)();
};

TEST_F(KeyOperationsTest, SignaturesOfEveryAdvertisedHashVerifyWithOpensslAndTheProvider) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"Mail signing key");
  PkeyPtr publicKey = KeyFromPublicBlob(ExportPublic(key));
  ASSERT_TRUE(publicKey);
  const HashCase cases[] = {{"MD5", EVP_md5},       {"SHA-1", EVP_sha1},     {"SHA-256", EVP_sha256},
                            {"SHA-384", EVP_sha384}, {"SHA-512", EVP_sha512}};
  for (const HashCase &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes hash = Digest(c.md(), std::string("message for ") + c.name);
    SECURITY_STATUS status = 0;
    Bytes signature = Sign(key, hash, &status);
    ASSERT_EQ(status, ERROR_SUCCESS);
    // 256 bytes is the size of a 2048-bit modulus. Stopping here on another size also keeps
    // signature[10] below within range.
    ASSERT_EQ(signature.size(), 256u);
    EXPECT_TRUE(OpensslVerify(publicKey.get(), c.md(), hash, signature));
    // The padding info is null, so nothing in the call names the algorithm. The hash length of 16,
    // 20, 32, 48 or 64 bytes is what tells the cases apart.
    EXPECT_EQ(Ksp().VerifySignature(provider_handle_, key, nullptr, hash.data(),
                                    static_cast<DWORD>(hash.size()), signature.data(),
                                    static_cast<DWORD>(signature.size()), 0),
              ERROR_SUCCESS);
    // Flipping one bit keeps the length at 256, so the next call has to fail on the signature's
    // content and not on its size.
    signature[10] ^= 0x01;
    EXPECT_EQ(Ksp().VerifySignature(provider_handle_, key, nullptr, hash.data(),
                                    static_cast<DWORD>(hash.size()), signature.data(),
                                    static_cast<DWORD>(signature.size()), 0),
              NTE_FAIL);
  }
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

// The input decides the wrapping: a bare hash gets a DigestInfo, while an already encoded one and
// a 36-byte value are only padded. A length that fits none of these is refused.
TEST_F(KeyOperationsTest, EncodedDigestInfosAndJoinedHashesGoUnchangedOtherLengthsAreRefused) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"");
  PkeyPtr publicKey = KeyFromPublicBlob(ExportPublic(key));
  ASSERT_TRUE(publicKey);
  // A SHA-256 DigestInfo encoded by the caller signs as the bare hash does.
  const Bytes hash = Digest(EVP_sha256(), "encoded");
  const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                  0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  // 19 prefix bytes and 32 hash bytes make 51, a length no bare hash in these tests has.
  Bytes encoded(sizeof prefix + hash.size());
  std::copy(prefix, prefix + sizeof prefix, encoded.begin());
  std::copy(hash.begin(), hash.end(), encoded.begin() + sizeof prefix);
  // A second DigestInfo around the 51 bytes would change the signature, so equality shows that the
  // encoding was left alone.
  EXPECT_EQ(Sign(key, encoded), Sign(key, hash));  // PKCS #1 v1.5 is deterministic
  // 36 bytes: MD5 and SHA-1 joined, signed without a DigestInfo.
  Bytes joined(36, 0x5a);
  const Bytes signature = Sign(key, joined);
  ASSERT_EQ(signature.size(), 256u);
  {
    // The deleter frees the context even when one of the assertions below leaves the test early.
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> ctx(EVP_PKEY_CTX_new(publicKey.get(), nullptr),
                                                               EVP_PKEY_CTX_free);
    ASSERT_GT(EVP_PKEY_verify_recover_init(ctx.get()), 0);
    // No digest is set on the context, so OpenSSL removes the padding and hands back what was
    // signed without looking for a DigestInfo.
    ASSERT_GT(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING), 0);
    Bytes recovered(256);
    // In and out value: the buffer's 256 bytes go in, the recovered size comes out, here 36.
    // Without the resize below, the comparison would include unused bytes.
    std::size_t length = recovered.size();
    ASSERT_GT(EVP_PKEY_verify_recover(ctx.get(), recovered.data(), &length, signature.data(),
                                      signature.size()),
              0);
    recovered.resize(length);
    EXPECT_EQ(recovered, joined);
  }
  // Several values sit right beside an accepted length: 15 and 17 around 16, 47 below 48, 65 above
  // 64. A check by range instead of by exact length would let some of them through.
  for (std::size_t length : {0u, 15u, 17u, 28u, 47u, 65u, 84u, 100u}) {
    SCOPED_TRACE(length);
    SECURITY_STATUS status = 0;
    Sign(key, Bytes(length, 1), &status);
    EXPECT_EQ(status, NTE_INVALID_PARAMETER);
  }
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

TEST_F(KeyOperationsTest, OpensslEncryptedDataDecryptsAndProviderEncryptedDataDecryptsWithIt) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"Exchange key");
  PkeyPtr publicKey = KeyFromPublicBlob(ExportPublic(key));
  ASSERT_TRUE(publicKey);
  // The zero and 0xff at the end would be lost or changed if the 12 bytes were handled as text
  // anywhere on the way.
  const Bytes secret = {'s', 'e', 'c', 'r', 'e', 't', ' ', 'k', 'e', 'y', 0, 0xff};
  Bytes wrapped = OpensslEncrypt(publicKey.get(), secret);
  ASSERT_EQ(wrapped.size(), 256u);
  // The buffer is as large as the modulus, more than the plaintext needs; the length reported by
  // the call cuts it to 12 bytes before the comparison.
  Bytes plain(256);
  DWORD length = 0;
  ASSERT_EQ(Ksp().Decrypt(provider_handle_, key, wrapped.data(), static_cast<DWORD>(wrapped.size()),
                          nullptr, plain.data(), static_cast<DWORD>(plain.size()), &length, 0),
            ERROR_SUCCESS);
  plain.resize(length);
  EXPECT_EQ(plain, secret);
  // Our ciphertext: decrypted by the provider (random padding, so compare the plaintexts).
  Bytes input = secret;
  Bytes cipher(256);
  ASSERT_EQ(Ksp().Encrypt(provider_handle_, key, input.data(), static_cast<DWORD>(input.size()),
                          nullptr, cipher.data(), static_cast<DWORD>(cipher.size()), &length, 0),
            ERROR_SUCCESS);
  // The ciphertext fills the whole modulus size although only 12 bytes went in.
  ASSERT_EQ(length, 256u);
  Bytes again(256);
  // The length goes in by value as the ciphertext size, 256, and its address receives the
  // plaintext size, so it reads 12 afterwards.
  ASSERT_EQ(Ksp().Decrypt(provider_handle_, key, cipher.data(), length, nullptr, again.data(),
                          static_cast<DWORD>(again.size()), &length, 0),
            ERROR_SUCCESS);
  again.resize(length);
  EXPECT_EQ(again, secret);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

// One operation with an output buffer: the status and the length it reports.
using Operation = std::function<SECURITY_STATUS(BYTE *output, DWORD size, DWORD *result)>;

// Under PKCS #11 a length query or a too small buffer leaves the started operation active, and a
// new one of that kind is then refused on the same session. Each case therefore mixes such calls
// with full ones, which succeed only if the provider ended the earlier operation.
TEST_F(KeyOperationsTest, LengthQueriesAndShortBuffersLeaveNoOperationActive) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"Length key");
  PkeyPtr publicKey = KeyFromPublicBlob(ExportPublic(key));
  ASSERT_TRUE(publicKey);
  Bytes hash = Digest(EVP_sha256(), "length");
  Bytes message = {1, 2, 3, 4, 5};
  Bytes wrapped = OpensslEncrypt(publicKey.get(), message);
  const Bytes blob = ExportPublic(key);
  struct Case {
    const char *name;
    Operation run;
    DWORD expected;
  };
  // The lambdas capture by reference and run in the loop below, so key, hash, message and wrapped
  // must outlive the array.
  const Case cases[] = {
      {"SignHash",
       [&](BYTE *out, DWORD size, DWORD *result) {
         return Ksp().SignHash(provider_handle_, key, nullptr, hash.data(), 32, out, size, result, 0);
       },
       256},
      {"Encrypt",
       [&](BYTE *out, DWORD size, DWORD *result) {
         return Ksp().Encrypt(provider_handle_, key, message.data(), 5, nullptr, out, size, result, 0);
       },
       256},
      {"Decrypt",
       [&](BYTE *out, DWORD size, DWORD *result) {
         // The expected 5 is the real plaintext length, not the upper bound of 256. A length query
         // therefore has to find out how long the decrypted message is.
         return Ksp().Decrypt(provider_handle_, key, wrapped.data(), 256, nullptr, out, size, result, 0);
       },
       5},
      {"ExportKey",
       [&](BYTE *out, DWORD size, DWORD *result) {
         return Ksp().ExportKey(provider_handle_, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, out, size,
                                result, 0);
       },
       static_cast<DWORD>(blob.size())},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DWORD result = 0;
    ASSERT_EQ(c.run(nullptr, 0, &result), ERROR_SUCCESS);
    EXPECT_EQ(result, c.expected);
    // The calls are told of c.expected bytes only; the 8 spare ones keep a slight overrun inside
    // the vector.
    Bytes output(c.expected + 8, 0);
    result = 0;
    EXPECT_EQ(c.run(output.data(), c.expected, &result), ERROR_SUCCESS);
    EXPECT_EQ(result, c.expected);
    // The 7 is a marker that shows whether a refused call wrote to the result.
    result = 7;
    // One byte short is the tightest failing size: 255 for a signature, 4 for the decrypted
    // message.
    EXPECT_EQ(c.run(output.data(), c.expected - 1, &result), NTE_BUFFER_TOO_SMALL);
    // The provider reports the length needed; the export leaves the caller's value alone.
    EXPECT_EQ(result, std::string(c.name) == "ExportKey" ? 7u : c.expected);
    // Repeats the full call right after the refusal; an operation still active from the short
    // buffer would make it fail.
    EXPECT_EQ(c.run(output.data(), c.expected, &result), ERROR_SUCCESS);
  }
  // Every operation kind still starts on the shared session.
  const Bytes signature = Sign(key, hash);
  EXPECT_TRUE(OpensslVerify(publicKey.get(), EVP_sha256(), hash, signature));
  EXPECT_EQ(Ksp().VerifySignature(provider_handle_, key, nullptr, hash.data(), 32,
                                  const_cast<BYTE *>(signature.data()), 256, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

// Each case spoils one thing and keeps the other arguments usable, so the status can be traced to
// a single check.
TEST_F(KeyOperationsTest, FlagsPaddingsPointersAndKeyStateAreCheckedBeforeTheLogin) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"Checked key");
  // Created without a name and never passed to FinalizeKey, which is the state that the
  // "unfinished" cases need.
  NCRYPT_KEY_HANDLE unfinished = 0;
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &unfinished, NCRYPT_RSA_ALGORITHM, nullptr, 0, 0),
            ERROR_SUCCESS);
  // SHA-1 gives the 20 bytes that the sign and verify lambdas pass as a fixed length.
  Bytes hash = Digest(EVP_sha1(), "flags");
  Bytes data(16, 7);
  // 512 bytes is twice the output of a 2048-bit key, so no case is refused for a short buffer.
  Bytes out(512);
  DWORD result = 0;
  auto sign = [&](NCRYPT_KEY_HANDLE k, BYTE *h, DWORD *r, DWORD flags) {
    return Ksp().SignHash(provider_handle_, k, nullptr, h, 20, out.data(), 512, r, flags);
  };
  auto verify = [&](NCRYPT_KEY_HANDLE k, BYTE *s, DWORD flags) {
    return Ksp().VerifySignature(provider_handle_, k, nullptr, hash.data(), 20, s, 256, flags);
  };
  auto encrypt = [&](NCRYPT_KEY_HANDLE k, BYTE *in, DWORD *r, DWORD flags) {
    return Ksp().Encrypt(provider_handle_, k, in, 16, nullptr, out.data(), 512, r, flags);
  };
  auto decrypt = [&](NCRYPT_KEY_HANDLE k, BYTE *in, DWORD length, DWORD flags) {
    return Ksp().Decrypt(provider_handle_, k, in, length, nullptr, out.data(), 512, &result, flags);
  };
  struct Case {
    const char *name;
    SECURITY_STATUS status;
    SECURITY_STATUS expected;
  };
  // The calls run while the array is being filled, in the order written, and the loop only
  // compares. A padding that belongs to the operation but is not offered gives NTE_NOT_SUPPORTED,
  // as PSS does for signing; one that belongs to another operation gives NTE_BAD_FLAGS, as OAEP
  // does for signing. For encryption the two change places.
  const Case cases[] = {
      {"sign PSS", sign(key, hash.data(), &result, NCRYPT_PAD_PSS_FLAG), NTE_NOT_SUPPORTED},
      {"sign 0x100", sign(key, hash.data(), &result, 0x100), NTE_BAD_FLAGS},
      {"sign OAEP", sign(key, hash.data(), &result, NCRYPT_PAD_OAEP_FLAG), NTE_BAD_FLAGS},
      {"sign no hash", sign(key, nullptr, &result, 0), NTE_INVALID_PARAMETER},
      {"sign no result", sign(key, hash.data(), nullptr, 0), NTE_INVALID_PARAMETER},
      {"sign unfinished", sign(unfinished, hash.data(), &result, 0), NTE_BAD_KEY_STATE},
      {"sign PKCS1 silent", sign(key, hash.data(), &result, NCRYPT_PAD_PKCS1_FLAG | NCRYPT_SILENT_FLAG),
       ERROR_SUCCESS},
      {"verify PSS", verify(key, out.data(), NCRYPT_PAD_PSS_FLAG), NTE_NOT_SUPPORTED},
      {"verify no signature", verify(key, nullptr, 0), NTE_INVALID_PARAMETER},
      {"verify unfinished", verify(unfinished, out.data(), 0), NTE_BAD_KEY_STATE},
      {"encrypt OAEP", encrypt(key, data.data(), &result, NCRYPT_PAD_OAEP_FLAG), NTE_NOT_SUPPORTED},
      {"encrypt no padding", encrypt(key, data.data(), &result, NCRYPT_NO_PADDING_FLAG), NTE_NOT_SUPPORTED},
      {"encrypt PSS", encrypt(key, data.data(), &result, NCRYPT_PAD_PSS_FLAG), NTE_BAD_FLAGS},
      {"encrypt no input", encrypt(key, nullptr, &result, 0), NTE_INVALID_PARAMETER},
      {"encrypt no result", encrypt(key, data.data(), nullptr, 0), NTE_INVALID_PARAMETER},
      {"decrypt OAEP", decrypt(key, data.data(), 16, NCRYPT_PAD_OAEP_FLAG), NTE_NOT_SUPPORTED},
      {"decrypt no padding", decrypt(key, data.data(), 256, NCRYPT_NO_PADDING_FLAG), NTE_NOT_SUPPORTED},
      {"decrypt unfinished", decrypt(unfinished, data.data(), 16, 0), NTE_BAD_KEY_STATE},
      {"decrypt garbage", decrypt(key, data.data(), 16, 0), NTE_INTERNAL_ERROR},
  };
  for (const Case &c : cases) EXPECT_EQ(c.status, c.expected) << c.name;
  // No operation left active by the failed decryption: signing still works.
  EXPECT_EQ(Sign(key, hash).size(), 256u);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, unfinished), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

TEST_F(KeyOperationsTest, KeyUsageWithoutSigningRefusesOnlySigning) {
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM, u"Usage key", 0, 0),
            ERROR_SUCCESS);
  DWORD usage = NCRYPT_ALLOW_DECRYPT_FLAG;
  // Usage has to be set between creation and FinalizeKey, since a finished key refuses the change.
  // That is why this test does not use CreateKey.
  ASSERT_EQ(Ksp().SetKeyProperty(provider_handle_, key, NCRYPT_KEY_USAGE_PROPERTY,
                                 reinterpret_cast<BYTE *>(&usage), sizeof usage, 0),
            ERROR_SUCCESS);
  ASSERT_EQ(Ksp().FinalizeKey(provider_handle_, key, 0), ERROR_SUCCESS);
  SECURITY_STATUS status = 0;
  Sign(key, Digest(EVP_sha256(), "usage"), &status);
  EXPECT_EQ(status, NTE_PERM);
  Bytes data = {1, 2, 3};
  Bytes out(256);
  DWORD length = 0;
  // Usage names only decryption, yet encrypting is still allowed: it needs just the public half.
  EXPECT_EQ(Ksp().Encrypt(provider_handle_, key, data.data(), 3, nullptr, out.data(), 256, &length, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

// Writes each byte as two capital digits and a space, the last one included: 0A FF becomes "0A FF
// ". The group holds those three characters and the terminator. The unsigned loop variable
// matters, as a negative char would print as FFFFFF80 and be cut off.
std::string HexGroups(const Bytes &bytes) {
  std::string text;
  char group[4];
  for (unsigned char byte : bytes) {
    std::snprintf(group, sizeof group, "%02X ", byte);
    text += group;
  }
  return text;
}

// The lines are built only for someone who reads them: the log file alone is enough.
TEST_F(KeyOperationsTest, WithNoDebuggerListeningTheLogFileStillGetsEverySigningLine) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"Traced key");
  const Bytes hash = Digest(EVP_sha256(), "traced");
  ::unsetenv("VELDA_DEBUG_OUTPUT");
  // Precondition of the test: if something still listened, the log lines could be there for that
  // reason.
  ASSERT_FALSE(platform::DebugOutputListened());
  SECURITY_STATUS status = 0;
  const Bytes signature = Sign(key, hash, &status);
  ASSERT_EQ(status, ERROR_SUCCESS);
  const std::vector<std::string> frame = FrameStartingAt(LogLines(), "VELDAKSPSignHash - Entry");
  // The braced list needs one element type, hence the explicit std::string around plain literals.
  // 0x20 is the 32-byte hash; 0x200 is the 512-byte buffer offered, not the 256 bytes of signature
  // written.
  for (const std::string &line :
       {std::string("cbHashValue  : 0x00000020"), std::string("cbSignature  : 0x00000200"),
        std::string("dwFlags      : 0x00000000"), "Hash\t\t: " + HexGroups(hash),
        "Signature\t\t: " + HexGroups(signature), std::string("VELDAKSPSignHash - Exit: 0x00000000")})
    EXPECT_TRUE(Contains(frame, line)) << line;
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
}

}  // namespace
}  // namespace ksptest
