// One provider handle and one key handle used by many threads at once, as a server that
// signs from a thread pool uses them: every call answers with its own result or
// NTE_INVALID_HANDLE, a free counts once, and nothing is read after it was released.
#include "crypto_fixture.h"

#include "simtoken/model.h"
#include "veldpkcs11/veldsim_control.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ksptest {
namespace {

constexpr DWORD kSilent = NCRYPT_SILENT_FLAG;
const std::u16string kKeyName = u"Shared signing key";

// Runs `body(t)` on `threads` threads that all start at the same moment.
void RunTogether(int threads, const std::function<void(int)> &body) {
  std::atomic<int> ready{0};
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < threads) std::this_thread::yield();
      body(t);
    });
  for (std::thread &thread : running) thread.join();
}

// The statuses seen, counted by value.
class StatusTally {
 public:
  void Add(SECURITY_STATUS status) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[status];
  }
  int Count(SECURITY_STATUS status) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = counts_.find(status);
    return found == counts_.end() ? 0 : found->second;
  }
  // Every status other than those listed, as "0x... xN" texts.
  std::string OtherThan(std::initializer_list<SECURITY_STATUS> allowed) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string others;
    for (const auto &[status, count] : counts_)
      if (std::find(allowed.begin(), allowed.end(), status) == allowed.end()) {
        char text[40];
        std::snprintf(text, sizeof text, "0x%08X x%d ", static_cast<unsigned>(status), count);
        others += text;
      }
    return others;
  }

 private:
  mutable std::mutex mutex_;
  std::map<SECURITY_STATUS, int> counts_;
};

class SharedHandleTest : public KeyTest {
 protected:
  // One reader with a token of its own serial number: the PIN cache, which lives as long as
  // the loaded library, has not seen it yet.
  void Start(const std::string &serial) {
    slot_ = AddReaderWithToken("Reader 1", serial);
    Load();
    provider_handle_ = OpenProviderOk();
    UseScript(("type " + std::string(simtoken::kFactoryPin) + "\nok").c_str());
  }

  void TearDown() override {
    if (provider_handle_) Ksp().FreeProvider(provider_handle_);
    KeyTest::TearDown();
  }

  // A new 2048-bit pair on the token; its login asks for the PIN once and caches it.
  NCRYPT_KEY_HANDLE MakeKey(const std::u16string &name) {
    NCRYPT_KEY_HANDLE key = 0;
    EXPECT_EQ(Ksp().CreatePersistedKey(provider_handle_, &key, NCRYPT_RSA_ALGORITHM,
                                       name.c_str(), 0, 0),
              ERROR_SUCCESS);
    EXPECT_EQ(Ksp().FinalizeKey(provider_handle_, key, 0), ERROR_SUCCESS) << Transcript();
    return key;
  }

  PkeyPtr PublicKeyOf(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key) {
    DWORD size = 0;
    EXPECT_EQ(Ksp().ExportKey(provider, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, nullptr, 0, &size, 0),
              ERROR_SUCCESS);
    Bytes blob(size);
    EXPECT_EQ(Ksp().ExportKey(provider, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, blob.data(), size,
                              &size, 0),
              ERROR_SUCCESS);
    return KeyFromPublicBlob(blob);
  }

  SECURITY_STATUS Sign(NCRYPT_PROV_HANDLE provider, NCRYPT_KEY_HANDLE key, Bytes hash,
                       Bytes *signature = nullptr) {
    Bytes out(512);
    DWORD length = 0;
    const SECURITY_STATUS status =
        Ksp().SignHash(provider, key, nullptr, hash.data(), static_cast<DWORD>(hash.size()),
                       out.data(), static_cast<DWORD>(out.size()), &length, kSilent);
    out.resize(status == ERROR_SUCCESS ? length : 0);
    if (signature) *signature = out;
    return status;
  }

  NCRYPT_PROV_HANDLE OpenSilently() {
    NCRYPT_PROV_HANDLE provider = 0;
    EXPECT_EQ(Ksp().OpenProvider(&provider, kProviderName, kSilent), ERROR_SUCCESS);
    return provider;
  }

  // A call that takes this long in the module lets the other threads queue up for it, so
  // that one of them gets in between two calls of an operation that does not hold the lock.
  void Delay(const char *function, CK_ULONG milliseconds) {
    ASSERT_EQ(ModuleControl<decltype(&veldsim_set_delay)>("veldsim_set_delay")(function, milliseconds),
              CKR_OK);
  }

  CK_ULONG Violations() {
    return ModuleControl<decltype(&veldsim_concurrency_violations)>("veldsim_concurrency_violations")();
  }

  CK_SLOT_ID slot_ = 0;
  NCRYPT_PROV_HANDLE provider_handle_ = 0;
};

Bytes HashOf(int thread, int round) {
  return Digest(EVP_sha256(), "thread " + std::to_string(thread) + " round " + std::to_string(round));
}

TEST_F(SharedHandleTest, EightThreadsSigningWithOneKeyHandleAllSucceedAndVerify) {
  Start("SHARED-SIGN");
  const NCRYPT_KEY_HANDLE key = MakeKey(kKeyName);
  PkeyPtr publicKey = PublicKeyOf(provider_handle_, key);
  ASSERT_TRUE(publicKey);
  constexpr int kThreads = 8, kRounds = 25;
  Delay("C_SignInit", 1);
  StatusTally statuses;
  std::atomic<int> verified{0};
  RunTogether(kThreads, [&](int t) {
    for (int round = 0; round < kRounds; ++round) {
      const Bytes hash = HashOf(t, round);
      Bytes signature;
      const SECURITY_STATUS status = Sign(provider_handle_, key, hash, &signature);
      statuses.Add(status);
      if (status == ERROR_SUCCESS && OpensslVerify(publicKey.get(), EVP_sha256(), hash, signature))
        ++verified;
    }
  });
  EXPECT_EQ(statuses.Count(ERROR_SUCCESS), kThreads * kRounds) << statuses.OtherThan({ERROR_SUCCESS});
  EXPECT_EQ(verified.load(), kThreads * kRounds);
  EXPECT_EQ(Violations(), 0u);
}

// Each kind of work beside the others on one provider handle: every operation's module calls
// (Init and operation, searches, generation, the logout after an import) run as one unit.
TEST_F(SharedHandleTest, EveryMultiCallOperationOnOneSessionRunsAsOneUnit) {
  Start("SHARED-MIXED");
  const NCRYPT_KEY_HANDLE key = MakeKey(kKeyName);
  PkeyPtr publicKey = PublicKeyOf(provider_handle_, key);
  ASSERT_TRUE(publicKey);
  const Bytes importBlob = BlobOf(NewRsaKey(1024, 65537).get(), false);
  constexpr int kRounds = 6;
  StatusTally statuses;
  std::atomic<int> wrongResults{0};
  auto tally = [&](SECURITY_STATUS status) {
    statuses.Add(status);
    return status == ERROR_SUCCESS;
  };
  const std::vector<std::function<void(int)>> kinds = {
      [&](int round) {  // sign, then verify through the provider
        Bytes hash = HashOf(0, round);
        Bytes signature;
        if (!tally(Sign(provider_handle_, key, hash, &signature))) return;
        // The token verifies the bytes it is given: the DigestInfo the signature covers.
        const unsigned char prefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
        Bytes encoded(prefix, prefix + sizeof prefix);
        encoded.insert(encoded.end(), hash.begin(), hash.end());
        tally(Ksp().VerifySignature(provider_handle_, key, nullptr, encoded.data(),
                                    static_cast<DWORD>(encoded.size()), signature.data(),
                                    static_cast<DWORD>(signature.size()), kSilent));
      },
      [&](int round) {  // encrypt and decrypt through the provider
        Bytes plain(32, static_cast<unsigned char>(round));
        Bytes cipher(256), back(256);
        DWORD length = 0;
        if (!tally(Ksp().Encrypt(provider_handle_, key, plain.data(), static_cast<DWORD>(plain.size()),
                                 nullptr, cipher.data(), static_cast<DWORD>(cipher.size()), &length,
                                 NCRYPT_PAD_PKCS1_FLAG | kSilent)))
          return;
        if (!tally(Ksp().Decrypt(provider_handle_, key, cipher.data(), length, nullptr, back.data(),
                                 static_cast<DWORD>(back.size()), &length,
                                 NCRYPT_PAD_PKCS1_FLAG | kSilent)))
          return;
        back.resize(length);
        if (back != plain) ++wrongResults;
      },
      [&](int round) {  // create, finalise, delete and free a key (searches and generation)
        const std::u16string name = u"Temporary key " + Wide(std::to_string(round));
        NCRYPT_KEY_HANDLE temporary = 0;
        if (!tally(Ksp().CreatePersistedKey(provider_handle_, &temporary, NCRYPT_RSA_ALGORITHM,
                                            name.c_str(), 0, kSilent)))
          return;
        DWORD bits = 512;
        tally(Ksp().SetKeyProperty(provider_handle_, temporary, NCRYPT_LENGTH_PROPERTY,
                                   reinterpret_cast<PBYTE>(&bits), sizeof bits, 0));
        if (tally(Ksp().FinalizeKey(provider_handle_, temporary, kSilent)))
          tally(Ksp().DeleteKey(provider_handle_, temporary, kSilent));
        tally(Ksp().FreeKey(provider_handle_, temporary));
      },
      [&](int) {  // import a public key (its last step logs the session out), delete it
        Bytes blob = importBlob;
        NCRYPT_KEY_HANDLE imported = 0;
        if (!tally(Ksp().ImportKey(provider_handle_, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr, &imported,
                                   blob.data(), static_cast<DWORD>(blob.size()), kSilent)))
          return;
        tally(Ksp().DeleteKey(provider_handle_, imported, kSilent));
        tally(Ksp().FreeKey(provider_handle_, imported));
      },
      [&](int) {  // a whole enumeration (searches on the session)
        void *state = nullptr;
        SECURITY_STATUS status = ERROR_SUCCESS;
        for (int guard = 0; guard < 100 && status == ERROR_SUCCESS; ++guard) {
          NCryptKeyName *name = nullptr;
          status = Ksp().EnumKeys(provider_handle_, nullptr, &name, &state, 0);
          if (status == ERROR_SUCCESS) Ksp().FreeBuffer(name);
        }
        if (state) Ksp().FreeBuffer(state);
        tally(status == NTE_NO_MORE_ITEMS ? ERROR_SUCCESS : status);
      },
  };
  // Two threads of each kind.
  RunTogether(static_cast<int>(kinds.size()) * 2, [&](int t) {
    for (int round = 0; round < kRounds; ++round) kinds[t % kinds.size()](round * 2 + t / kinds.size());
  });
  EXPECT_EQ(statuses.OtherThan({ERROR_SUCCESS}), "");
  EXPECT_GT(statuses.Count(ERROR_SUCCESS), 0);
  EXPECT_EQ(wrongResults.load(), 0);
  EXPECT_EQ(Violations(), 0u);
  // The key list and the session came through: the key still signs, and it is the one key
  // listed (the temporary and imported ones are gone again).
  EXPECT_EQ(Sign(provider_handle_, key, HashOf(99, 99)), ERROR_SUCCESS);
  EXPECT_EQ(EnumerateNames(provider_handle_).size(), 1u);
}

TEST_F(SharedHandleTest, OfTwoFreesOfOneHandleExactlyOneSucceeds) {
  Start("SHARED-FREE");
  MakeKey(kKeyName);
  constexpr int kRounds = 60;
  struct Case {
    const char *name;
    bool provider;  // free the provider handle, else the key handle
  };
  for (const Case &c : {Case{"FreeKey", false}, Case{"FreeProvider", true}}) {
    SCOPED_TRACE(c.name);
    StatusTally statuses;
    for (int round = 0; round < kRounds; ++round) {
      const NCRYPT_PROV_HANDLE provider = c.provider ? OpenSilently() : provider_handle_;
      NCRYPT_KEY_HANDLE key = 0;
      ASSERT_EQ(OpenKeyNamed(provider, kKeyName, key), ERROR_SUCCESS);
      std::array<SECURITY_STATUS, 2> results{};
      RunTogether(2, [&](int t) {
        results[t] = c.provider ? Ksp().FreeProvider(provider) : Ksp().FreeKey(provider, key);
      });
      std::sort(results.begin(), results.end());
      EXPECT_EQ(std::count(results.begin(), results.end(), ERROR_SUCCESS), 1) << "round " << round;
      for (const SECURITY_STATUS status : results) statuses.Add(status);
      // Freed once means unknown from now on.
      EXPECT_EQ(c.provider ? Ksp().FreeProvider(provider) : Ksp().FreeKey(provider, key),
                NTE_INVALID_HANDLE);
    }
    EXPECT_EQ(statuses.Count(ERROR_SUCCESS), kRounds);
    EXPECT_EQ(statuses.Count(NTE_INVALID_HANDLE), kRounds);
  }
}

// Signers keep using a handle while another thread frees it (or its provider): a call that
// was running ends with its result or NTE_INVALID_HANDLE, every call that starts after the
// free has returned gets NTE_INVALID_HANDLE.
TEST_F(SharedHandleTest, AFreeWhileOtherThreadsSignEndsTheirCallsCleanly) {
  Start("SHARED-RACE");
  MakeKey(kKeyName);
  constexpr int kSigners = 4, kRounds = 12;
  for (const bool freeProvider : {false, true}) {
    SCOPED_TRACE(freeProvider ? "FreeProvider" : "FreeKey");
    StatusTally statuses, afterFree;
    for (int round = 0; round < kRounds; ++round) {
      const NCRYPT_PROV_HANDLE provider = OpenSilently();
      NCRYPT_KEY_HANDLE key = 0;
      ASSERT_EQ(OpenKeyNamed(provider, kKeyName, key), ERROR_SUCCESS);
      std::atomic<bool> freed{false};
      std::atomic<int> signatures{0};
      RunTogether(kSigners + 1, [&](int t) {
        if (t == kSigners) {
          // Free once the signers are under way.
          while (signatures.load() < kSigners) std::this_thread::yield();
          statuses.Add(freeProvider ? Ksp().FreeProvider(provider) : Ksp().FreeKey(provider, key));
          freed = true;
          return;
        }
        for (int call = 0; call < 200; ++call) {
          const bool started_after_free = freed.load();
          const SECURITY_STATUS status = Sign(provider, key, HashOf(t, call));
          (started_after_free ? afterFree : statuses).Add(status);
          if (status == ERROR_SUCCESS) ++signatures;
          if (status == NTE_INVALID_HANDLE) break;
        }
      });
      if (!freeProvider) {
        EXPECT_EQ(Ksp().FreeProvider(provider), ERROR_SUCCESS);
      }
      // The key handle went with its provider, or with its own free.
      EXPECT_EQ(Ksp().FreeKey(provider, key), NTE_INVALID_HANDLE);
    }
    EXPECT_EQ(statuses.OtherThan({ERROR_SUCCESS, NTE_INVALID_HANDLE}), "");
    EXPECT_EQ(afterFree.OtherThan({NTE_INVALID_HANDLE}), "");
    EXPECT_GE(statuses.Count(ERROR_SUCCESS), kSigners * kRounds);
  }
}

// Every kind of call on one provider and one key handle at once, including the ones that
// change the records (a key's name, the provider's use context, the key list).
TEST_F(SharedHandleTest, ManyThreadsOnOneHandleLeaveTheProviderConsistent) {
  Start("SHARED-STATE");
  const NCRYPT_KEY_HANDLE key = MakeKey(kKeyName);
  const int dialogsBefore = DialogsShown();
  constexpr int kRounds = 20;
  Delay("C_FindObjects", 1);
  Delay("C_SignInit", 1);
  StatusTally statuses;
  std::atomic<int> signCalls{0}, tornNames{0};
  const std::array<std::u16string, 2> names = {u"First name of the handle",
                                               u"Second, longer name of the same handle"};
  const std::vector<std::function<void(int)>> kinds = {
      [&](int round) {
        const std::u16string &name = names[round % 2];
        statuses.Add(Ksp().SetKeyProperty(provider_handle_, key, NCRYPT_NAME_PROPERTY,
                                          reinterpret_cast<PBYTE>(const_cast<char16_t *>(name.c_str())),
                                          static_cast<DWORD>(name.size() * 2), 0));
      },
      [&](int) {
        char16_t read[128] = {};
        DWORD size = 0;
        statuses.Add(Ksp().GetKeyProperty(provider_handle_, key, NCRYPT_NAME_PROPERTY,
                                          reinterpret_cast<PBYTE>(read), sizeof read, &size, 0));
        const std::u16string got(read);
        if (got != kKeyName && got != names[0] && got != names[1]) ++tornNames;
      },
      [&](int round) {
        const std::u16string context = u"context " + Wide(std::to_string(round));
        statuses.Add(Ksp().SetProviderProperty(
            provider_handle_, NCRYPT_USE_CONTEXT_PROPERTY,
            reinterpret_cast<PBYTE>(const_cast<char16_t *>(context.c_str())),
            static_cast<DWORD>((context.size() + 1) * 2), 0));
        char16_t read[64] = {};
        DWORD size = 0;
        statuses.Add(Ksp().GetProviderProperty(provider_handle_, NCRYPT_USE_CONTEXT_PROPERTY,
                                               reinterpret_cast<PBYTE>(read), sizeof read, &size, 0));
      },
      [&](int) {
        NCryptKeyName *name = nullptr;
        void *state = nullptr;
        const SECURITY_STATUS status = Ksp().EnumKeys(provider_handle_, nullptr, &name, &state, 0);
        statuses.Add(status);
        if (status == ERROR_SUCCESS) Ksp().FreeBuffer(name);
        if (state) Ksp().FreeBuffer(state);
        NCRYPT_KEY_HANDLE another = 0;
        statuses.Add(OpenKeyNamed(provider_handle_, kKeyName, another));
        statuses.Add(Ksp().FreeKey(provider_handle_, another));
      },
      [&](int round) {
        ++signCalls;
        statuses.Add(Sign(provider_handle_, key, HashOf(7, round)));
        DWORD size = 0;
        statuses.Add(Ksp().ExportKey(provider_handle_, key, 0, BCRYPT_RSAPUBLIC_BLOB, nullptr,
                                     nullptr, 0, &size, 0));
      },
  };
  RunTogether(static_cast<int>(kinds.size()) * 2, [&](int t) {
    for (int round = 0; round < kRounds; ++round) kinds[t % kinds.size()](round);
  });
  EXPECT_EQ(statuses.OtherThan({ERROR_SUCCESS}), "");
  EXPECT_EQ(tornNames.load(), 0);
  EXPECT_EQ(Violations(), 0u);
  // The PIN cache served every login.
  EXPECT_EQ(DialogsShown(), dialogsBefore);
  // The trace log lost no line and tore none: each signing call wrote its whole frame.
  const std::vector<std::string> lines = LogLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "VELDAKSPSignHash - Entry"), signCalls.load());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "VELDAKSPSignHash - Exit: 0x00000000"),
            signCalls.load());
  // The key list still holds the one key, whatever its handle is called now.
  EXPECT_EQ(EnumerateNames(provider_handle_).size(), 1u);
}

// While the PIN dialog waits for the user, no lock of the provider is held: another thread
// frees the key or the provider the waiting call uses, and the call ends cleanly after.
struct DuringDialog {
  std::function<SECURITY_STATUS()> free;
  std::future<SECURITY_STATUS> done;
  bool finishedInTime = false;
  bool started = false;
};

void FreeWhileTyping(const char *action, void *context) {
  auto &during = *static_cast<DuringDialog *>(context);
  if (during.started || std::string(action).rfind("type", 0) != 0) return;
  during.started = true;
  during.done = std::async(std::launch::async, during.free);
  // A hang detector: a free that waits for the dialog's thread never finishes.
  during.finishedInTime =
      during.done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
}

class PinDialogFreeTest : public SharedHandleTest {
 protected:
  // Signs with a key of a token whose PIN is not cached, so that the PIN dialog opens; while
  // the user types, another thread frees the key or the provider. The signing call's status.
  SECURITY_STATUS SignWhileFreed(const std::string &serial, bool freeProvider) {
    Start(serial);
    PutKeyPair(slot_, IdBytes{'J', 'K', 'L'});
    EXPECT_EQ(OpenKeyNamed(provider_handle_, u"JKL", key_), ERROR_SUCCESS);
    const NCRYPT_PROV_HANDLE provider = provider_handle_;
    const NCRYPT_KEY_HANDLE key = key_;
    during_.free = [this, provider, key, freeProvider] {
      return freeProvider ? Ksp().FreeProvider(provider) : Ksp().FreeKey(provider, key);
    };
    UseScript(("type " + std::string(simtoken::kFactoryPin) + "\nok").c_str(), FreeWhileTyping,
              &during_);
    Bytes hash = HashOf(1, 1);
    Bytes out(512);
    DWORD length = 0;
    const SECURITY_STATUS status =
        Ksp().SignHash(provider, key, nullptr, hash.data(), static_cast<DWORD>(hash.size()),
                       out.data(), static_cast<DWORD>(out.size()), &length, 0);
    EXPECT_TRUE(during_.started) << Transcript();
    EXPECT_TRUE(during_.finishedInTime) << "the free waited for the PIN dialog";
    if (during_.started) {
      EXPECT_EQ(during_.done.get(), ERROR_SUCCESS);
    }
    // Every call after the free is refused.
    EXPECT_EQ(Sign(provider, key, hash), NTE_INVALID_HANDLE);
    if (freeProvider) provider_handle_ = 0;
    return status;
  }

  NCRYPT_KEY_HANDLE key_ = 0;
  DuringDialog during_;
};

TEST_F(PinDialogFreeTest, AKeyFreedWhileThePinDialogIsOpenStillSignsTheWaitingCall) {
  EXPECT_EQ(SignWhileFreed("SHARED-DLG-KEY", false), ERROR_SUCCESS) << Transcript();
}

TEST_F(PinDialogFreeTest, AProviderFreedWhileThePinDialogIsOpenEndsTheWaitingCallAsInvalid) {
  EXPECT_EQ(SignWhileFreed("SHARED-DLG-PROV", true), NTE_INVALID_HANDLE) << Transcript();
}

}  // namespace
}  // namespace ksptest
