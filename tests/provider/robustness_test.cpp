// The provider under threads, with handles that are not live records, and after an attach
// that failed.
#include "key_fixture.h"

#include "ksp_records.h"
#include "locked_module.h"
#include "vendor/veld_pkcs11.h"
#include "veldpkcs11/veldsim_control.h"

#include <dlfcn.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace ksptest {
namespace {

// Each run makes 8 x 50 = 400 rounds. kThreads also sizes the failure lists in RunThreads, one per
// thread.
constexpr int kThreads = 8;
constexpr int kRounds = 50;

// Worker threads gather their failures as texts and assert nothing themselves; the test body
// judges the joined list once all threads have ended.
class ThreadedProviderTest : public KeyTest {
 protected:
  // The base set-up has to come first, since the reader is added to what it prepares. The pair's
  // ID spells JKL, which is the name Round and the tests open.
  void SetUp() override {
    KeyTest::SetUp();
    const CK_SLOT_ID slot = AddReaderWithToken("Reader 1", "TOKEN-1");
    PutKeyPair(slot, IdBytes{'J', 'K', 'L'});
  }

  // One round: open a provider, list its keys, open one, read a property, free both.
  // The failures seen, as texts.
  std::vector<std::string> Round() {
    std::vector<std::string> failures;
    // Records a failed step with its numeric status, and tells the caller whether the handle or
    // buffer of that step may be used.
    auto check = [&](const char *step, SECURITY_STATUS status) {
      if (status != ERROR_SUCCESS) failures.push_back(std::string(step) + " " + std::to_string(status));
      return status == ERROR_SUCCESS;
    };
    NCRYPT_PROV_HANDLE provider = 0;
    // Without a provider there is nothing to use or free, so the round ends here. Later failures
    // skip just the steps that depend on them.
    if (!check("open provider", Ksp().OpenProvider(&provider, kProviderName, NCRYPT_SILENT_FLAG)))
      return failures;
    NCryptKeyName *name = nullptr;
    void *state = nullptr;
    // One call fetches one key. The name and the enumeration state are separate buffers, and both
    // go back through FreeBuffer in the same round.
    if (check("enum", Ksp().EnumKeys(provider, nullptr, &name, &state, 0))) {
      Ksp().FreeBuffer(name);
      Ksp().FreeBuffer(state);
    }
    NCRYPT_KEY_HANDLE key = 0;
    // The key is freed before its provider: freeing a provider invalidates its keys, and a later
    // FreeKey would answer NTE_INVALID_HANDLE.
    if (check("open key", Ksp().OpenKey(provider, &key, u"JKL", 0, 0))) {
      DWORD bits = 0, size = 0;
      check("property", Ksp().GetKeyProperty(provider, key, u"Length", reinterpret_cast<PBYTE>(&bits),
                                             sizeof bits, &size, 0));
      check("free key", Ksp().FreeKey(provider, key));
    }
    // Reached even when listing or opening the key failed, so a provider that was opened does not
    // outlive its round.
    check("free provider", Ksp().FreeProvider(provider));
    return failures;
  }

  // Runs kThreads threads of kRounds rounds (and `extra` beside them); every failure seen.
  std::vector<std::string> RunThreads(const std::function<void(std::atomic<bool> &)> &extra = {}) {
    // Sized before the first thread starts. Each worker appends to its own element only, so the
    // lists need no lock.
    std::vector<std::vector<std::string>> failures(kThreads);
    std::vector<std::thread> threads;
    std::atomic<bool> done{false};
    std::thread side;
    // `extra` must return once `done` turns true, otherwise the join at the end waits forever.
    if (extra) side = std::thread([&] { extra(done); });
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] {
        // `t` is captured by value because the loop goes on changing it while the threads run. The
        // captures by reference stay valid, as the threads are joined before the function returns.
        for (int round = 0; round < kRounds; ++round) {
          std::vector<std::string> seen = Round();
          failures[t].insert(failures[t].end(), seen.begin(), seen.end());
        }
      });
    for (std::thread &thread : threads) thread.join();
    // The order matters: the workers finish first, so `extra` runs beside them to the end; then
    // the flag stops it; then it is joined. Joining it before setting the flag would never return.
    done = true;
    if (side.joinable()) side.join();
    std::vector<std::string> all;
    for (const auto &list : failures) all.insert(all.end(), list.begin(), list.end());
    return all;
  }

  // The declaration supplies only the function's type. The function itself is looked up by name,
  // and the last parentheses call it.
  CK_ULONG Violations() {
    return ModuleControl<decltype(&veldsim_concurrency_violations)>(
        "veldsim_concurrency_violations")();
  }
  // ASSERT_EQ needs a void function and leaves only this helper when it fails; the calling test
  // carries on.
  void Delay(const char *function, CK_ULONG milliseconds) {
    ASSERT_EQ(ModuleControl<decltype(&veldsim_set_delay)>("veldsim_set_delay")(function, milliseconds),
              CKR_OK);
  }
};

TEST_F(ThreadedProviderTest, EightThreadsOnAModuleInitialisedWithoutLockingNeverMeetInside) {
  // Another component of the process initialised the module first (C_Initialize(NULL)),
  // promising one thread.
  Module();
  // Has to follow the Module() call, so that the provider meets a module that is already
  // initialised. The next test reverses the order.
  Load();
  Delay("C_OpenSession", 1);  // widens the window in which two threads would meet
  const std::vector<std::string> failures = RunThreads();
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
  EXPECT_EQ(Violations(), 0u);
}

TEST_F(ThreadedProviderTest, TheProviderFirstToInitialiseLetsTheModuleSerialiseOtherCallers) {
  Load();  // the provider initialises the module, with CKF_OS_LOCKING_OK
  // Delays the very function that the side thread below calls in a loop, to make an overlap with
  // the provider's calls likely.
  Delay("C_GetSlotList", 1);
  // A caller of the module beside the provider, outside the provider's own lock.
  const std::vector<std::string> failures = RunThreads([this](std::atomic<bool> &done) {
    // RunThreads sets `done` after its workers have been joined, which ends this loop.
    while (!done) {
      CK_ULONG count = 0;
      Module().C_GetSlotList(CK_FALSE, nullptr, &count);
    }
  });
  EXPECT_TRUE(failures.empty()) << failures.size() << " failures, first: " << failures.front();
  EXPECT_EQ(Violations(), 0u);
}

// Every entry point that takes a handle, called with `provider` and `key`.
std::vector<std::tuple<const char *, bool, std::function<SECURITY_STATUS(NCRYPT_PROV_HANDLE, NCRYPT_KEY_HANDLE)>>>
HandleTakingCalls(const NCRYPT_KEY_STORAGE_FUNCTION_TABLE &t) {
  // The lambdas run after this function has returned, so the outputs they write to need static
  // storage. All entries share them, so the calls must not run on several threads at once.
  static DWORD length = 0;
  static BYTE byte = 0;
  static NCRYPT_KEY_HANDLE out = 0;
  static NCryptKeyName *name = nullptr;
  static void *state = nullptr;
  static DWORD count = 0;
  static NCryptAlgorithmName *algorithms = nullptr;
  // The flag tells whether the call uses its key argument; entries with false ignore it. The table
  // is captured by reference and must outlive the returned list.
  return {
      {"OpenKey", false, [&t](auto h, auto) { return t.OpenKey(h, &out, u"JKL", 0, 0); }},
      {"CreatePersistedKey", false, [&t](auto h, auto) { return t.CreatePersistedKey(h, &out, u"RSA", u"k", 0, 0); }},
      {"GetProviderProperty", false, [&t](auto h, auto) { return t.GetProviderProperty(h, u"Name", nullptr, 0, &length, 0); }},
      {"GetKeyProperty", true, [&t](auto h, auto k) { return t.GetKeyProperty(h, k, u"Length", nullptr, 0, &length, 0); }},
      {"SetProviderProperty", false, [&t](auto h, auto) { return t.SetProviderProperty(h, u"Use Context", &byte, 2, 0); }},
      {"SetKeyProperty", true, [&t](auto h, auto k) { return t.SetKeyProperty(h, k, u"UI Policy", &byte, 1, 0); }},
      {"FinalizeKey", true, [&t](auto h, auto k) { return t.FinalizeKey(h, k, 0); }},
      {"DeleteKey", true, [&t](auto h, auto k) { return t.DeleteKey(h, k, 0); }},
      {"FreeKey", true, [&t](auto h, auto k) { return t.FreeKey(h, k); }},
      {"Encrypt", true, [&t](auto h, auto k) { return t.Encrypt(h, k, &byte, 1, nullptr, nullptr, 0, &length, 0); }},
      {"Decrypt", true, [&t](auto h, auto k) { return t.Decrypt(h, k, &byte, 1, nullptr, nullptr, 0, &length, 0); }},
      {"IsAlgSupported", false, [&t](auto h, auto) { return t.IsAlgSupported(h, u"RSA", 0); }},
      {"EnumAlgorithms", false, [&t](auto h, auto) { return t.EnumAlgorithms(h, 0, &count, &algorithms, 0); }},
      {"EnumKeys", false, [&t](auto h, auto) { return t.EnumKeys(h, nullptr, &name, &state, 0); }},
      {"ImportKey", false, [&t](auto h, auto) { return t.ImportKey(h, 0, u"RSAPUBLICBLOB", nullptr, &out, &byte, 1, 0); }},
      {"ExportKey", true, [&t](auto h, auto k) { return t.ExportKey(h, k, 0, u"RSAPUBLICBLOB", nullptr, nullptr, 0, &length, 0); }},
      {"SignHash", true, [&t](auto h, auto k) { return t.SignHash(h, k, nullptr, &byte, 1, nullptr, 0, &length, 0); }},
      {"VerifySignature", true, [&t](auto h, auto k) { return t.VerifySignature(h, k, nullptr, &byte, 1, &byte, 1, 0); }},
      {"FreeProvider", false, [&t](auto h, auto) { return t.FreeProvider(h); }},
  };
}

using BadHandleTest = ThreadedProviderTest;

TEST_F(BadHandleTest, RandomFreedAndForeignHandlesAreRefusedByEveryEntryPoint) {
  Load();
  NCRYPT_PROV_HANDLE live = 0, freed = 0;
  ASSERT_EQ(Open(live), ERROR_SUCCESS);
  ASSERT_EQ(Open(freed), ERROR_SUCCESS);
  NCRYPT_KEY_HANDLE key = 0, freedKey = 0, keyOfFreed = 0;
  ASSERT_EQ(OpenKeyNamed(live, u"JKL", key), ERROR_SUCCESS);
  ASSERT_EQ(OpenKeyNamed(live, u"JKL", freedKey), ERROR_SUCCESS);
  ASSERT_EQ(OpenKeyNamed(freed, u"JKL", keyOfFreed), ERROR_SUCCESS);
  ASSERT_EQ(Ksp().FreeKey(live, freedKey), ERROR_SUCCESS);
  // keyOfFreed has not been freed itself when its provider goes. Below it serves as a key that
  // belongs to another provider.
  ASSERT_EQ(Ksp().FreeProvider(freed), ERROR_SUCCESS);
  const NCRYPT_PROV_HANDLE random = 0xDEADBEEF;
  for (const auto &[what, takesKey, call] : HandleTakingCalls(Ksp())) {
    SCOPED_TRACE(what);
    // The third value is a live handle of the wrong kind, a key given as provider. The key
    // argument is live throughout, so the refusal has to come from the provider handle.
    for (const NCRYPT_PROV_HANDLE bad : {random, freed, NCRYPT_PROV_HANDLE{key}})
      EXPECT_EQ(call(bad, key), NTE_INVALID_HANDLE) << std::hex << bad;
    // Calls that ignore the key would really act on the live provider here; FreeProvider, for one,
    // would free it in the middle of the loop.
    if (!takesKey) continue;
    // A live provider with a random, a freed, a foreign key, or the provider as key.
    for (const NCRYPT_KEY_HANDLE bad : {NCRYPT_KEY_HANDLE{0xDEADBEEF}, freedKey, keyOfFreed,
                                        NCRYPT_KEY_HANDLE{live}})
      EXPECT_EQ(call(live, bad), NTE_INVALID_HANDLE) << std::hex << bad;
  }
  // The live handles are untouched by all this.
  DWORD bits = 0, size = 0;
  // The loop included DeleteKey, FreeKey and FreeProvider, so a successful read shows that none of
  // the refused calls took effect on the live pair.
  EXPECT_EQ(Ksp().GetKeyProperty(live, key, u"Length", reinterpret_cast<PBYTE>(&bits), sizeof bits,
                                 &size, 0),
            ERROR_SUCCESS);
  EXPECT_EQ(bits, 1024u);
  EXPECT_EQ(Ksp().FreeProvider(live), ERROR_SUCCESS);
  // Freeing the provider took its open key along, so the key handle is no longer valid.
  EXPECT_EQ(Ksp().FreeKey(live, key), NTE_INVALID_HANDLE);
}

TEST_F(BadHandleTest, ALiveKeyRecordTooShortOrRetaggedFailsItsCheck) {
  Load();
  NCRYPT_PROV_HANDLE provider = 0;
  ASSERT_EQ(Open(provider), ERROR_SUCCESS);
  NCRYPT_KEY_HANDLE key = 0;
  ASSERT_EQ(OpenKeyNamed(provider, u"JKL", key), ERROR_SUCCESS);
  // The handle's value is used as the address of the record, which lets the test damage single
  // fields of a key that is still open.
  auto &record = *reinterpret_cast<velstor::VELDAKSP_KEY *>(key);
  DWORD size = 0;
  record.cbLength = sizeof record - 1;
  EXPECT_EQ(Ksp().GetKeyProperty(provider, key, u"Length", nullptr, 0, &size, 0), NTE_INVALID_HANDLE);
  // Each field is restored before the next is damaged, so every refusal has a single cause.
  record.cbLength = sizeof record;
  record.dwMagic[3] = '2';
  EXPECT_EQ(Ksp().GetKeyProperty(provider, key, u"Length", nullptr, 0, &size, 0), NTE_INVALID_HANDLE);
  record.dwMagic[3] = '1';
  // With both fields restored the same handle works again: a failed check refuses the call but
  // does not discard the record.
  EXPECT_EQ(Ksp().GetKeyProperty(provider, key, u"Length", nullptr, 0, &size, 0), ERROR_SUCCESS);
  EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
}

TEST_F(BadHandleTest, EveryExportAnswersAfterAFailedAttach) {
  // Only one C_Initialize call is made to fail, the one made while the provider is being attached.
  InjectFault("C_Initialize", 1, CKR_GENERAL_ERROR);
  EXPECT_EQ(platform::OpenKeyStorageProvider(kProviderName, provider_), NTE_PROVIDER_DLL_FAIL);
  // An application that reaches the exports itself, past the failed attach.
  void *library = dlopen(VELSTOR_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(library, nullptr) << "the library stays loaded after its failed attach";
  const auto getInterface =
      reinterpret_cast<GetKeyStorageInterfaceFn>(dlsym(library, "GetKeyStorageInterface"));
  ASSERT_NE(getInterface, nullptr);
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE *table = nullptr;
  // The function table is handed out despite the failed attach; the failure shows when a provider
  // is opened through it.
  ASSERT_EQ(getInterface(kProviderName, &table, 0), ERROR_SUCCESS);
  NCRYPT_PROV_HANDLE provider = 0;
  EXPECT_EQ(table->OpenProvider(&provider, kProviderName, 0), NTE_PROVIDER_DLL_FAIL);
  EXPECT_EQ(provider, 0u);
  for (const auto &[what, takesKey, call] : HandleTakingCalls(*table)) {
    SCOPED_TRACE(what);
    EXPECT_EQ(call(0xDEADBEEF, 0xDEADBEEF), NTE_INVALID_HANDLE);
  }
  EXPECT_EQ(table->FreeBuffer(nullptr), ERROR_SUCCESS);
  // From here on, zero handles are answered with NTE_NOT_SUPPORTED and not NTE_INVALID_HANDLE, so
  // these entries are checked apart from the list above.
  EXPECT_EQ(table->PromptUser(0, 0, nullptr, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(table->NotifyChangeKey(0, nullptr, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(table->SecretAgreement(0, 0, 0, nullptr, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(table->DeriveKey(0, 0, nullptr, nullptr, nullptr, 0, nullptr, 0), NTE_NOT_SUPPORTED);
  EXPECT_EQ(table->FreeSecret(0, 0), NTE_NOT_SUPPORTED);
  dlclose(library);
}

}  // namespace
}  // namespace ksptest

namespace ksptest {
namespace {

// The provider's locked copy of the list, built in this process over the module it loaded.
class LockedListTest : public ThreadedProviderTest {
 protected:
  // `threads` threads each calling C_TRV_PINVerificationStatus through `list` 20 times; the
  // violations the module counted meanwhile.
  CK_ULONG VendorCallsThrough(CK_FUNCTION_LIST *list) {
    // The counter carries over between runs. The test calls this helper twice, and the violations
    // of the first run would otherwise be counted in the second.
    ModuleControl<decltype(&veldsim_reset_concurrency_violations)>(
        "veldsim_reset_concurrency_violations")();
    // The entry is taken by its position in the given list, so the same code exercises either the
    // module's own function or the provider's thunk.
    const auto status = reinterpret_cast<CK_C_TRV_PINVerificationStatus>(
        ck_trv_function_at(list, CK_TRV_POS_PIN_VERIFICATION_STATUS));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([status] {
        // 4 threads x 20 calls give 80 chances to meet. The return value is ignored, as only the
        // violation count matters.
        for (int i = 0; i < 20; ++i) {
          CK_BBOOL verified = CK_FALSE;
          status(0, &verified);
        }
      });
    for (std::thread &thread : threads) thread.join();
    return Violations();
  }
};

TEST_F(LockedListTest, VendorEntriesFoundByPositionAreLockedToo) {
  CK_FUNCTION_LIST *real = &Module();  // initialised without locking
  Delay("C_TRV_PINVerificationStatus", 1);
  // The detector sees threads meeting in the module's own list...
  EXPECT_GT(VendorCallsThrough(real), 0u);
  // ...and none through the provider's copy, whose vendor entries are its own thunks.
  CK_FUNCTION_LIST *locked = velstor::LockedFunctionList(real);
  // Equal pointers would mean that the copy still leads straight into the module, past the lock.
  EXPECT_NE(ck_trv_function_at(locked, CK_TRV_POS_LOGIN), ck_trv_function_at(real, CK_TRV_POS_LOGIN));
  EXPECT_EQ(VendorCallsThrough(locked), 0u);
}

}  // namespace
}  // namespace ksptest
