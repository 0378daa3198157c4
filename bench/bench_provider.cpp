// What opening the key storage provider costs next to what it does in the module, and what a
// registry read costs next to the stat that tells the registry its file is unchanged.
//
// Each pair is measured side by side in one loop, so that the ratio compares like with like:
// OpenProvider (silent) and FreeProvider through the router's table against C_OpenSession and
// C_CloseSession on the same module instance, on a root with one token; RegGetValueW of one
// value against stat(2) of its hive file. Counters give both times and the ratio.
#include "platform/cng_router.h"
#include "platform/registry.h"
#include "platform/registry_key.h"
#include "platform/system_root.h"
#include "simtoken/devices.h"
#include "temp_root.h"
#include "vendor/veld_pkcs11.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

const WCHAR kProviderName[] = u"Tarvonic KSP v1.0";
const WCHAR kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";

using Clock = std::chrono::steady_clock;

double Nanoseconds(Clock::duration duration) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count());
}

// The steady state: files written a moment ago are read again until their stamp can be
// trusted, which takes one tick of the file system's clock.
void WaitUntilSettled() { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }

// A system root set up by velda-sim with one reader holding a token; removed at exit. One for
// the whole run: the module, once loaded, stays bound to the root it was initialised in.
class BenchRoot {
 public:
  BenchRoot() {
    const std::string command = std::string("'") + VELDA_SIM_PATH + "' setup > /dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("velda-sim setup failed");
    simtoken::StateStore(root_.Path()).Update([](simtoken::DeviceState &state) {
      const auto slot = simtoken::AddReader(state, "Bench Reader");
      simtoken::InsertNewToken(state, slot, simtoken::TokenSpec());
    });
    WaitUntilSettled();
  }

  std::string StateFile() const { return root_.StateFile(); }

 private:
  simtest::TempRoot root_;
};

const BenchRoot &Root() {
  static const BenchRoot root;
  return root;
}

// The module instance the provider loaded: the same library file, so the same instance.
class SharedModule {
 public:
  SharedModule() {
    handle_ = ::dlopen(VELDSIM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(::dlerror());
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_, "C_GetFunctionList"));
    if (!getList || getList(&list_) != CKR_OK) throw std::runtime_error("no function list");
    const CK_RV rv = list_->C_Initialize(nullptr);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED)
      throw std::runtime_error("the module did not initialise");
    initialisedHere_ = rv == CKR_OK;
    CK_ULONG count = 1;
    if (list_->C_GetSlotList(CK_TRUE, &slot_, &count) != CKR_OK || count != 1)
      throw std::runtime_error("the token is not there");
  }
  ~SharedModule() {
    if (initialisedHere_) list_->C_Finalize(nullptr);
    ::dlclose(handle_);
  }
  SharedModule(const SharedModule &) = delete;
  SharedModule &operator=(const SharedModule &) = delete;

  bool SessionPair() {
    CK_SESSION_HANDLE session = 0;
    if (list_->C_OpenSession(slot_, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session) != CKR_OK)
      return false;
    return list_->C_CloseSession(session) == CKR_OK;
  }

 private:
  void *handle_ = nullptr;
  CK_FUNCTION_LIST *list_ = nullptr;
  CK_SLOT_ID slot_ = 0;
  bool initialisedHere_ = false;
};

// Runs first and second in turn, once each per iteration; the iteration time is first's.
// Counters give both mean times in microseconds and first's time over second's.
template <class First, class Second>
void MeasureSideBySide(benchmark::State &state, const char *firstName, First first,
                       const char *secondName, Second second) {
  double firstNs = 0;
  double secondNs = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    const bool firstDone = first();
    const auto middle = Clock::now();
    const bool secondDone = second();
    const auto end = Clock::now();
    if (!firstDone || !secondDone) {
      state.SkipWithError(firstDone ? secondName : firstName);
      return;
    }
    firstNs += Nanoseconds(middle - start);
    secondNs += Nanoseconds(end - middle);
    state.SetIterationTime(Nanoseconds(middle - start) * 1e-9);
  }
  const double pairs = static_cast<double>(state.iterations());
  if (pairs == 0 || secondNs == 0) return;
  state.counters[firstName] = firstNs / pairs / 1000;
  state.counters[secondName] = secondNs / pairs / 1000;
  state.counters["ratio"] = firstNs / secondNs;
}

void BM_ProviderPairAgainstModulePair(benchmark::State &state) {
  Root();
  platform::LoadedProvider provider;
  if (platform::OpenKeyStorageProvider(kProviderName, provider) != ERROR_SUCCESS) {
    state.SkipWithError("the router did not load the provider");
    return;
  }
  const auto &ksp = *provider.Table();
  SharedModule module;
  MeasureSideBySide(
      state, "provider_us",
      [&] {
        NCRYPT_PROV_HANDLE handle = 0;
        return ksp.OpenProvider(&handle, kProviderName, NCRYPT_SILENT_FLAG) == ERROR_SUCCESS &&
               ksp.FreeProvider(handle) == ERROR_SUCCESS;
      },
      "module_us", [&] { return module.SessionPair(); });
}
BENCHMARK(BM_ProviderPairAgainstModulePair)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_RegistryReadAgainstStat(benchmark::State &state) {
  Root();
  const std::string hive = platform::SystemRoot() + "/registry/HKLM-64.reg";
  const platform::RegistryKey key(HKEY_LOCAL_MACHINE, kSdkKey, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  const DWORD written = 1;
  if (!key || RegSetValueExW(key.Get(), u"BenchValue", 0, REG_DWORD,
                             reinterpret_cast<const BYTE *>(&written), sizeof written) != ERROR_SUCCESS) {
    state.SkipWithError("cannot write the value");
    return;
  }
  WaitUntilSettled();
  MeasureSideBySide(
      state, "read_us",
      [&] {
        DWORD value = 0;
        DWORD size = sizeof value;
        return RegGetValueW(key.Get(), nullptr, u"BenchValue", RRF_RT_REG_DWORD, nullptr, &value, &size) ==
                   ERROR_SUCCESS &&
               value == written;
      },
      "stat_us",
      [&] {
        struct stat status {};
        return ::stat(hive.c_str(), &status) == 0;
      });
}
BENCHMARK(BM_RegistryReadAgainstStat)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The cost when the hive was replaced before each read, as another process's write replaces
// it: read and parsed again.
void BM_RegistryReadAfterAChange(benchmark::State &state) {
  Root();
  const platform::RegistryKey key(HKEY_LOCAL_MACHINE, kSdkKey, KEY_SET_VALUE | KEY_QUERY_VALUE | KEY_WOW64_64KEY);
  DWORD written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++written;
    const bool changed = RegSetValueExW(key.Get(), u"BenchValue", 0, REG_DWORD,
                                        reinterpret_cast<const BYTE *>(&written), sizeof written) == ERROR_SUCCESS;
    state.ResumeTiming();
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!changed || RegGetValueW(key.Get(), nullptr, u"BenchValue", RRF_RT_REG_DWORD, nullptr, &value,
                                 &size) != ERROR_SUCCESS || value != written) {
      state.SkipWithError("the changed value was not read");
      break;
    }
  }
}
BENCHMARK(BM_RegistryReadAfterAChange)->Unit(benchmark::kMicrosecond);

// What telling "unchanged" costs by each way of asking the kernel, on the device state file.
// A stat of the path is what the caches do. A kept descriptor is cheaper to ask, but the
// file and its folder alone miss a folder further up replaced under the same name; asking
// every folder on the way is what it would take to see that.
class StateFileDescriptors {
 public:
  StateFileDescriptors() {
    path_ = Root().StateFile();
    for (auto at = path_.size(); at != std::string::npos && at > 0; at = path_.rfind('/', at - 1)) {
      const std::string prefix = path_.substr(0, at);
      fds_.push_back(::open(prefix.c_str(), O_RDONLY | O_CLOEXEC));
      if (fds_.back() < 0) throw std::runtime_error("cannot open " + prefix);
    }
    fds_.push_back(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fds_.back() < 0) throw std::runtime_error("cannot open /");
  }
  ~StateFileDescriptors() {
    for (const int fd : fds_) ::close(fd);
  }
  StateFileDescriptors(const StateFileDescriptors &) = delete;
  StateFileDescriptors &operator=(const StateFileDescriptors &) = delete;

  const std::string &Path() const { return path_; }
  // The file first, then each folder up to the root folder.
  const std::vector<int> &Fds() const { return fds_; }

 private:
  std::string path_;
  std::vector<int> fds_;
};

void CheckCost(benchmark::State &state, const std::function<bool(const StateFileDescriptors &)> &check) {
  const StateFileDescriptors files;
  for (auto _ : state) {
    if (!check(files)) {
      state.SkipWithError("the check failed");
      return;
    }
  }
  state.counters["descriptors"] = static_cast<double>(files.Fds().size());
}

void BM_CheckByStatOfThePath(benchmark::State &state) {
  CheckCost(state, [](const StateFileDescriptors &files) {
    struct stat status {};
    return ::stat(files.Path().c_str(), &status) == 0;
  });
}
BENCHMARK(BM_CheckByStatOfThePath)->Unit(benchmark::kMicrosecond);

void BM_CheckByFstatOfFileAndFolder(benchmark::State &state) {
  CheckCost(state, [](const StateFileDescriptors &files) {
    struct stat status {};
    return ::fstat(files.Fds()[0], &status) == 0 && ::fstat(files.Fds()[1], &status) == 0;
  });
}
BENCHMARK(BM_CheckByFstatOfFileAndFolder)->Unit(benchmark::kMicrosecond);

void BM_CheckByFstatOfFileAndEveryFolder(benchmark::State &state) {
  CheckCost(state, [](const StateFileDescriptors &files) {
    struct stat status {};
    for (const int fd : files.Fds()) {
      if (::fstat(fd, &status) != 0) return false;
    }
    return true;
  });
}
BENCHMARK(BM_CheckByFstatOfFileAndEveryFolder)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
