// A key created and used in one process is opened, used and deleted by a fresh process on the
// same token: nothing of it lives only in the first process.
#include "crypto_fixture.h"

#include "dialogs/dialog_hooks.h"
#include "simtoken/devices.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ksptest {
namespace {

const char kChildRoot[] = "VELSTOR_FRESH_PROCESS_ROOT";
const char kChildBlob[] = "VELSTOR_FRESH_PROCESS_BLOB";
// Must match the suite and test name further down. With a filter that matches nothing the child
// would run no test and could still exit with 0; the parent would then notice only by the objects
// left on the token.
const char kChildTest[] = "FreshProcess.OpensSignsAndDeletesTheKey";

// The blob contains zero bytes, which an environment variable cannot hold, so it travels as text.
// The byte 0xAB becomes "ab": 0xAB >> 4 is 10 and 0xAB & 15 is 11.
std::string Hex(const Bytes &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// A suite name of its own, because GoogleTest does not allow TEST and TEST_F in the same suite.
class FreshProcessTest : public CryptoTest {};

TEST_F(FreshProcessTest, AKeyMadeHereIsUsedAndDeletedByAnotherProcess) {
  const NCRYPT_KEY_HANDLE key = CreateKey(u"Shared key");
  const Bytes blob = ExportPublic(key);
  PkeyPtr publicKey = KeyFromPublicBlob(blob);
  ASSERT_TRUE(publicKey);
  const Bytes hash = Digest(EVP_sha256(), "made here");
  EXPECT_TRUE(OpensslVerify(publicKey.get(), EVP_sha256(), hash, Sign(key, hash)));
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  // The handle is already freed, so what is counted here is the key stored on the token.
  ASSERT_EQ(StoredObjects(slot_, CKO_PRIVATE_KEY).size(), 1u);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // Running the test program anew replaces the whole process image, so no loaded provider, handle
  // or cached PIN is carried over; only the environment passes on the root and the blob. If exec
  // fails, the child leaves with 127, skipping the exit handlers it copied from the parent, and
  // the status check below fails.
  if (child == 0) {
    ::setenv(kChildRoot, Root().c_str(), 1);
    ::setenv(kChildBlob, Hex(blob).c_str(), 1);
    const std::string filter = std::string("--gtest_filter=") + kChildTest;
    ::execl("/proc/self/exe", "provider_tests", filter.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status, so this has to be checked before reading it.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent looks at the token itself, so the deletion is confirmed from outside the process
  // that made it.
  EXPECT_EQ(StoredObjects(slot_, CKO_PUBLIC_KEY).size(), 0u);
  EXPECT_EQ(StoredObjects(slot_, CKO_PRIVATE_KEY).size(), 0u);
}

// Runs only as the child of the test above, in the root it names.
TEST(FreshProcess, OpensSignsAndDeletesTheKey) {
  const char *root = std::getenv(kChildRoot);
  const char *expectedBlob = std::getenv(kChildBlob);
  // In a normal run of all tests the variables are missing and this test is skipped. The parent
  // sets both.
  if (!root || !expectedBlob) GTEST_SKIP() << "started by FreshProcessTest only";
  ::setenv("VELDA_SYSTEM_ROOT", root, 1);
  platform::LoadedProvider provider;
  ASSERT_EQ(platform::OpenKeyStorageProvider(kProviderName, provider), ERROR_SUCCESS);
  const auto useScript =
      reinterpret_cast<VelstorUseScriptedDialogsFn>(provider.Symbol("VelstorUseScriptedDialogs"));
  ASSERT_NE(useScript, nullptr);
  // This process has no PIN cached, so the script has to type it again.
  ASSERT_EQ(useScript(("type " + std::string(simtoken::kFactoryPin) + "\nok").c_str(), nullptr, nullptr), 0);
  const auto &ksp = *provider.Table();
  NCRYPT_PROV_HANDLE handle = 0;
  ASSERT_EQ(ksp.OpenProvider(&handle, kProviderName, 0), ERROR_SUCCESS);
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(ksp.OpenKey(handle, &key, u"Shared key", 0, 0), ERROR_SUCCESS);
  DWORD size = 0;
  ASSERT_EQ(ksp.ExportKey(handle, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0), ERROR_SUCCESS);
  Bytes blob(size);
  ASSERT_EQ(ksp.ExportKey(handle, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob.data(), size, &size, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(Hex(blob), expectedBlob);
  PkeyPtr publicKey = KeyFromPublicBlob(blob);
  ASSERT_TRUE(publicKey);
  Bytes hash = Digest(EVP_sha512(), "used there");
  // The vector is passed to the verification whole and is not cut to length, so this relies on a
  // 2048-bit key, whose signature fills all 256 bytes. The 64 in the call is the size of a SHA-512
  // hash.
  Bytes signature(256);
  DWORD length = 0;
  ASSERT_EQ(ksp.SignHash(handle, key, nullptr, hash.data(), 64, signature.data(), 256, &length, 0),
            ERROR_SUCCESS);
  EXPECT_TRUE(OpensslVerify(publicKey.get(), EVP_sha512(), hash, signature));
  EXPECT_EQ(ksp.DeleteKey(handle, key, 0), ERROR_SUCCESS);
  // Deleting removed the key from the token, yet FreeKey on the same handle must still succeed.
  EXPECT_EQ(ksp.FreeKey(handle, key), ERROR_SUCCESS);
  // The name can no longer be found, so the deletion is visible at once through the provider that
  // made it.
  EXPECT_EQ(ksp.OpenKey(handle, &key, u"Shared key", 0, 0), NTE_BAD_KEYSET);
  EXPECT_EQ(ksp.FreeProvider(handle), ERROR_SUCCESS);
}

}  // namespace
}  // namespace ksptest
