// Signing a SHA-256 hash through the provider against the module directly, and the module
// against OpenSSL, all three on one RSA-2048 key and the same bytes, in one loop, so that
// each ratio compares like with like. The provider's log is off (KSPLOG 0), the key is open
// and the PIN cached, as an application sees it after its first signature.
//
// Each round runs the three once; the rounds take turns between two orders (provider,
// module, OpenSSL and provider, OpenSSL, module), so that each of the three follows each
// of the other two equally often, whatever the one before leaves in the caches. The times
// are the medians of the rounds' times, the ratios the medians of the rounds' own ratios,
// after warm-up rounds that are not counted. Run it on one core (taskset -c N).
#include "platform/cng_router.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "simtoken/devices.h"
#include "simtoken/objects.h"
#include "simtoken/rsa.h"
#include "simtoken/wipe.h"
#include "temp_root.h"
#include "dialogs/dialog_hooks.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;
using Bytes = std::vector<unsigned char>;

const WCHAR kProviderName[] = u"Tarvonic KSP v1.0";
const WCHAR kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";
const std::string kKeyId = "BENCH";
constexpr int kBits = 2048;

Pkey GenerateKey() {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
  EVP_PKEY *raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_keygen_bits(ctx.get(), kBits) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw std::runtime_error("RSA key generation failed");
  return Pkey(raw, EVP_PKEY_free);
}

// A root set up by velda-sim with one token holding the key pair under the ID "BENCH".
class BenchRoot {
 public:
  explicit BenchRoot(const EVP_PKEY *key) {
    const std::string command = std::string("'") + VELDA_SIM_PATH + "' setup > /dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("velda-sim setup failed");
    const std::u16string off = u"00000000";
    const platform::RegistryKey sdk(HKEY_LOCAL_MACHINE, kSdkKey, KEY_SET_VALUE | KEY_WOW64_64KEY);
    if (!sdk || RegSetValueExW(sdk.Get(), u"KSPLOG", 0, REG_SZ, reinterpret_cast<const BYTE *>(off.c_str()),
                               static_cast<DWORD>((off.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
      throw std::runtime_error("KSPLOG not set");
    simtoken::AttributeList publicPart;
    simtoken::AttributeList privatePart;
    if (simtoken::RsaKeyAttributes(key, &publicPart, &privatePart) != CKR_OK)
      throw std::runtime_error("no RSA key attributes");
    const simtoken::Bytes id(kKeyId.begin(), kKeyId.end());
    publicPart.push_back({CKA_CLASS, simtoken::UlongBytes(CKO_PUBLIC_KEY)});
    publicPart.push_back({CKA_VERIFY, simtoken::BoolBytes(true)});
    publicPart.push_back({CKA_ID, id});
    privatePart.push_back({CKA_CLASS, simtoken::UlongBytes(CKO_PRIVATE_KEY)});
    privatePart.push_back({CKA_SIGN, simtoken::BoolBytes(true)});
    privatePart.push_back({CKA_ID, id});
    simtoken::StateStore(root_.Path()).Update([&](simtoken::DeviceState &state) {
      const auto slot = simtoken::AddReader(state, "Bench Reader");
      simtoken::InsertNewToken(state, slot, simtoken::TokenSpec());
      simtoken::Token &token = *simtoken::FindReader(state, slot)->token;
      unsigned long handle = 0;
      if (simtoken::CreateObject(state, token, publicPart, &handle) != CKR_OK ||
          simtoken::CreateObject(state, token, privatePart, &handle) != CKR_OK)
        throw std::runtime_error("the key objects were refused");
    });
    for (auto &entry : privatePart) simtoken::Wipe(entry.second);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // file stamps settle
  }

 private:
  simtest::TempRoot root_;
};

// The module instance the provider loaded (the same file, so the same instance), with a
// session of its own; the login is the process's, made by the provider.
class SharedModule {
 public:
  SharedModule() {
    handle_ = ::dlopen(VELDSIM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(::dlerror());
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_, "C_GetFunctionList"));
    CK_SLOT_ID slot = 0;
    CK_ULONG count = 1;
    if (!getList || getList(&list_) != CKR_OK || list_->C_GetSlotList(CK_TRUE, &slot, &count) != CKR_OK ||
        list_->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session_) != CKR_OK)
      throw std::runtime_error("no module session");
    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    std::string id = kKeyId;
    CK_ATTRIBUTE match[] = {{CKA_CLASS, &keyClass, sizeof keyClass}, {CKA_ID, id.data(), id.size()}};
    CK_ULONG found = 0;
    if (list_->C_FindObjectsInit(session_, match, 2) != CKR_OK ||
        list_->C_FindObjects(session_, &key_, 1, &found) != CKR_OK || list_->C_FindObjectsFinal(session_) != CKR_OK ||
        found != 1)
      throw std::runtime_error("the private key is not visible");
  }
  ~SharedModule() {
    list_->C_CloseSession(session_);
    ::dlclose(handle_);
  }
  SharedModule(const SharedModule &) = delete;
  SharedModule &operator=(const SharedModule &) = delete;

  bool Sign(Bytes &data, Bytes &signature) {
    CK_MECHANISM pkcs1 = {CKM_RSA_PKCS, nullptr, 0};
    CK_ULONG length = signature.size();
    return list_->C_SignInit(session_, &pkcs1, key_) == CKR_OK &&
           list_->C_Sign(session_, data.data(), data.size(), signature.data(), &length) == CKR_OK &&
           length == signature.size();
  }

 private:
  void *handle_ = nullptr;
  CK_FUNCTION_LIST *list_ = nullptr;
  CK_SESSION_HANDLE session_ = 0;
  CK_OBJECT_HANDLE key_ = 0;
};

bool OpensslSign(EVP_PKEY *key, const Bytes &data, Bytes &signature) {
  PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr), EVP_PKEY_CTX_free);
  std::size_t length = signature.size();
  return ctx && EVP_PKEY_sign_init(ctx.get()) == 1 &&
         EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
         EVP_PKEY_sign(ctx.get(), signature.data(), &length, data.data(), data.size()) == 1 &&
         length == signature.size();
}

// One key and one root for the whole run: the module, once loaded, stays bound to the root
// it was initialised in.
struct BenchKey {
  Pkey key = GenerateKey();
  BenchRoot root{key.get()};
};

void BM_ProviderSignAgainstModuleAgainstOpenssl(benchmark::State &state) {
  static const BenchKey bench;
  EVP_PKEY *const key = bench.key.get();
  platform::LoadedProvider provider;
  if (platform::OpenKeyStorageProvider(kProviderName, provider) != ERROR_SUCCESS) {
    state.SkipWithError("the router did not load the provider");
    return;
  }
  const auto &ksp = *provider.Table();
  const auto useScript =
      reinterpret_cast<VelstorUseScriptedDialogsFn>(provider.Symbol("VelstorUseScriptedDialogs"));
  NCRYPT_PROV_HANDLE handle = 0;
  NCRYPT_KEY_HANDLE keyHandle = 0;
  const std::string script = "type " + std::string(simtoken::kFactoryPin) + "\nok";
  Bytes hash(32, 0x5A);
  // SHA-256's DigestInfo around the hash: what the provider hands the module.
  Bytes digestInfo = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                      0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  digestInfo.resize(digestInfo.size() + hash.size(), 0x5A);
  Bytes providerSignature(kBits / 8);
  DWORD length = 0;
  // The first signature asks for the PIN (scripted), which the cache keeps.
  if (!useScript || useScript(script.c_str(), nullptr, nullptr) != 0) {
    state.SkipWithError("no dialog script");
    return;
  }
  if (ksp.OpenProvider(&handle, kProviderName, 0) != ERROR_SUCCESS) {
    state.SkipWithError("the provider did not open");
    return;
  }
  if (ksp.OpenKey(handle, &keyHandle, u"BENCH", 0, 0) != ERROR_SUCCESS) {
    state.SkipWithError("the key did not open");
    return;
  }
  if (ksp.SignHash(handle, keyHandle, nullptr, hash.data(), 32, providerSignature.data(), kBits / 8,
                   &length, 0) != ERROR_SUCCESS) {
    state.SkipWithError("the first signature failed");
    return;
  }
  useScript("cancel", nullptr, nullptr);  // no further dialog: the cache must serve
  SharedModule module;
  Bytes moduleSignature(kBits / 8);
  Bytes opensslSignature(kBits / 8);
  enum Kind { kProvider, kModule, kOpenssl, kKinds };
  auto signOnce = [&](int kind) {
    switch (kind) {
      case kProvider:
        return ksp.SignHash(handle, keyHandle, nullptr, hash.data(), 32, providerSignature.data(),
                            kBits / 8, &length, NCRYPT_SILENT_FLAG) == ERROR_SUCCESS;
      case kModule: return module.Sign(digestInfo, moduleSignature);
      default: return OpensslSign(key, digestInfo, opensslSignature);
    }
  };
  // Run one after the other, the two orders give each ordered pair of kinds once.
  constexpr int kOrders[2][kKinds] = {{kProvider, kModule, kOpenssl}, {kProvider, kOpenssl, kModule}};
  std::array<std::vector<double>, kKinds> times;
  // One round in the given order; false when a signature fails or the three differ.
  auto round = [&](int order, bool counted) {
    for (const int kind : kOrders[order]) {
      const auto start = Clock::now();
      const bool ok = signOnce(kind);
      const auto end = Clock::now();
      if (!ok) return false;
      if (counted) times[kind].push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    return providerSignature == moduleSignature && moduleSignature == opensslSignature;
  };
  constexpr int kWarmUpRounds = 30;
  for (int i = 0; i < kWarmUpRounds; ++i) {
    if (!round(i % 2, false)) {
      state.SkipWithError("the signatures differ or failed");
      return;
    }
  }
  int order = 0;
  for (auto _ : state) {
    if (!round(order, true)) {
      state.SkipWithError("the signatures differ or failed");
      break;
    }
    order = 1 - order;
  }
  auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
  };
  // Each round's own ratios: a slower stretch of the machine slows the three of a round
  // alike, so the median of these is steadier than the ratio of the medians.
  auto roundRatios = [&](int over, int under) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < times[over].size() && i < times[under].size(); ++i)
      if (times[under][i] > 0) ratios.push_back(times[over][i] / times[under][i]);
    return ratios;
  };
  const double providerUs = median(times[kProvider]);
  const double moduleUs = median(times[kModule]);
  const double opensslUs = median(times[kOpenssl]);
  state.counters["provider_us"] = providerUs;
  state.counters["module_us"] = moduleUs;
  state.counters["openssl_us"] = opensslUs;
  state.counters["provider_over_module"] = median(roundRatios(kProvider, kModule));
  state.counters["module_over_openssl"] = median(roundRatios(kModule, kOpenssl));
  ksp.FreeKey(handle, keyHandle);
  ksp.FreeProvider(handle);
}
// Five runs of two seconds each; the aggregates give the median over the runs.
BENCHMARK(BM_ProviderSignAgainstModuleAgainstOpenssl)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(2.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
