// A key created and used in one process is opened, used and deleted by a fresh process on the
// same token: nothing of it lives only in the first process. And a key signs in a fresh process
// whose OpenSSL configuration (read only when OpenSSL starts) makes an engine the default for
// every algorithm.
#include "crypto_fixture.h"

#include "dialogs/dialog_hooks.h"
#include "engine_config.h"
#include "simtoken/devices.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace ksptest {
namespace {

const char kChildRoot[] = "VELSTOR_FRESH_PROCESS_ROOT";
const char kChildBlob[] = "VELSTOR_FRESH_PROCESS_BLOB";
const char kChildTest[] = "FreshProcess.OpensSignsAndDeletesTheKey";
const char kChildSignature[] = "VELSTOR_ENGINE_HOST_SIGNATURE";
const char kEngineChildTest[] = "EngineHost.SignsWithTheOpenedKey";
const char16_t kEngineHostKey[] = u"Engine host key";
const char kEngineHostText[] = "signed in a host whose engine is the default";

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

// Runs one test of this program in a child with the environment added; its exit status, -1
// when it did not end normally.
int RunChild(const std::string &test, const std::vector<std::pair<std::string, std::string>> &environment) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    for (const auto &[name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string filter = "--gtest_filter=" + test;
    ::execl("/proc/self/exe", "provider_tests", filter.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The provider of a child test in `root`, opened with the factory PIN scripted for its dialog,
// and the key `name` in it; null when either does not open.
const NCRYPT_KEY_STORAGE_FUNCTION_TABLE *OpenChildKey(const char *root, const char16_t *name,
                                                      platform::LoadedProvider &provider, NCRYPT_PROV_HANDLE *handle,
                                                      NCRYPT_KEY_HANDLE *key) {
  ::setenv("VELDA_SYSTEM_ROOT", root, 1);
  if (platform::OpenKeyStorageProvider(kProviderName, provider) != ERROR_SUCCESS) return nullptr;
  const auto useScript =
      reinterpret_cast<VelstorUseScriptedDialogsFn>(provider.Symbol("VelstorUseScriptedDialogs"));
  if (!useScript || useScript(("type " + std::string(simtoken::kFactoryPin) + "\nok").c_str(), nullptr, nullptr) != 0)
    return nullptr;
  const auto *ksp = provider.Table();
  if (!ksp || ksp->OpenProvider(handle, kProviderName, 0) != ERROR_SUCCESS) return nullptr;
  return ksp->OpenKey(*handle, key, name, 0, 0) == ERROR_SUCCESS ? ksp : nullptr;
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
  ASSERT_EQ(StoredObjects(slot_, CKO_PRIVATE_KEY).size(), 1u);

  ASSERT_EQ(RunChild(kChildTest, {{kChildRoot, Root()}, {kChildBlob, Hex(blob)}}), 0);
  EXPECT_EQ(StoredObjects(slot_, CKO_PUBLIC_KEY).size(), 0u);
  EXPECT_EQ(StoredObjects(slot_, CKO_PRIVATE_KEY).size(), 0u);
}

// Runs only as the child of the test above, in the root it names.
TEST(FreshProcess, OpensSignsAndDeletesTheKey) {
  const char *root = std::getenv(kChildRoot);
  const char *expectedBlob = std::getenv(kChildBlob);
  if (!root || !expectedBlob) GTEST_SKIP() << "started by FreshProcessTest only";
  platform::LoadedProvider provider;
  NCRYPT_PROV_HANDLE handle = 0;
  NCRYPT_KEY_HANDLE key = 0;
  const auto *table = OpenChildKey(root, u"Shared key", provider, &handle, &key);
  ASSERT_NE(table, nullptr);
  const auto &ksp = *table;
  DWORD size = 0;
  ASSERT_EQ(ksp.ExportKey(handle, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0), ERROR_SUCCESS);
  Bytes blob(size);
  ASSERT_EQ(ksp.ExportKey(handle, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob.data(), size, &size, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(Hex(blob), expectedBlob);
  PkeyPtr publicKey = KeyFromPublicBlob(blob);
  ASSERT_TRUE(publicKey);
  Bytes hash = Digest(EVP_sha512(), "used there");
  Bytes signature(256);
  DWORD length = 0;
  ASSERT_EQ(ksp.SignHash(handle, key, nullptr, hash.data(), 64, signature.data(), 256, &length, 0),
            ERROR_SUCCESS);
  EXPECT_TRUE(OpensslVerify(publicKey.get(), EVP_sha512(), hash, signature));
  EXPECT_EQ(ksp.DeleteKey(handle, key, 0), ERROR_SUCCESS);
  EXPECT_EQ(ksp.FreeKey(handle, key), ERROR_SUCCESS);
  EXPECT_EQ(ksp.OpenKey(handle, &key, u"Shared key", 0, 0), NTE_BAD_KEYSET);
  EXPECT_EQ(ksp.FreeProvider(handle), ERROR_SUCCESS);
}

// The host's OpenSSL sends RSA to libp11's engine, which hands a key that is not the token's
// back to OpenSSL's own RSA; before velstor and the module kept their own OpenSSL, SignHash
// answered NTE_INTERNAL_ERROR here. Verified in this process, outside the engine.
TEST_F(FreshProcessTest, SignsInAHostWhoseEngineIsTheDefaultForEverything) {
  const NCRYPT_KEY_HANDLE key = CreateKey(kEngineHostKey);
  PkeyPtr publicKey = KeyFromPublicBlob(ExportPublic(key));
  ASSERT_TRUE(publicKey);
  EXPECT_EQ(Ksp().FreeKey(provider_handle_, key), ERROR_SUCCESS);
  const std::string engine = simtest::Pkcs11EnginePath();
  ASSERT_TRUE(std::ifstream(engine).good()) << engine << ": the test command installs libengine-pkcs11-openssl";
  const std::string config = Root() + "/engine-all.cnf";
  simtest::WriteEngineConfig(config, VELDSIM_MODULE_PATH, true);
  const std::string signatureFile = Root() + "/signature.bin";
  // The engine keeps the methods it makes until the process ends; the sanitizer build would
  // count them against the child. Only engines call these (full stacks, for the names to match).
  const std::string engineLeaks = Root() + "/engine-leaks.supp";
  std::ofstream(engineLeaks) << "leak:RSA_meth_dup\nleak:EC_KEY_METHOD_new\nleak:EVP_PKEY_meth_new\n";

  ASSERT_EQ(RunChild(kEngineChildTest, {{"OPENSSL_CONF", config},
                                        {"LSAN_OPTIONS", "fast_unwind_on_malloc=0:suppressions=" + engineLeaks},
                                        {kChildRoot, Root()},
                                        {kChildSignature, signatureFile}}),
            0);
  std::ifstream in(signatureFile, std::ios::binary);
  const Bytes signature{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_EQ(signature.size(), static_cast<std::size_t>(EVP_PKEY_get_size(publicKey.get())));
  EXPECT_TRUE(OpensslVerify(publicKey.get(), EVP_sha256(), Digest(EVP_sha256(), kEngineHostText), signature));
}

// Runs only as the child of the test above, under its OpenSSL configuration.
TEST(EngineHost, SignsWithTheOpenedKey) {
  const char *root = std::getenv(kChildRoot);
  const char *signatureFile = std::getenv(kChildSignature);
  if (!root || !signatureFile) GTEST_SKIP() << "started by FreshProcessTest only";
  // The configuration took: this process's OpenSSL makes RSA keys through the engine, which
  // cannot make one from numbers (what the module once met).
  std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX *)> hostRsa(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr),
                                                                 EVP_PKEY_CTX_free);
  ASSERT_TRUE(hostRsa);
  ASSERT_NE(EVP_PKEY_fromdata_init(hostRsa.get()), 1) << "the engine is not the host's default for RSA";

  platform::LoadedProvider provider;
  NCRYPT_PROV_HANDLE handle = 0;
  NCRYPT_KEY_HANDLE key = 0;
  const auto *table = OpenChildKey(root, kEngineHostKey, provider, &handle, &key);
  ASSERT_NE(table, nullptr);
  const auto &ksp = *table;
  Bytes hash = Digest(EVP_sha256(), kEngineHostText);
  Bytes signature(512);
  DWORD length = 0;
  EXPECT_EQ(ksp.SignHash(handle, key, nullptr, hash.data(), static_cast<DWORD>(hash.size()), signature.data(),
                         static_cast<DWORD>(signature.size()), &length, 0),
            ERROR_SUCCESS);
  signature.resize(length);
  std::ofstream(signatureFile, std::ios::binary)
      .write(reinterpret_cast<const char *>(signature.data()), static_cast<std::streamsize>(signature.size()));
  EXPECT_EQ(ksp.FreeKey(handle, key), ERROR_SUCCESS);
  EXPECT_EQ(ksp.FreeProvider(handle), ERROR_SUCCESS);
}

}  // namespace
}  // namespace ksptest
