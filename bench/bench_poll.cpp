// One poll cycle of the desktop program's polling thread (the slot count, then the count
// of slots with a token) against a root with 16 readers: with the device state unchanged,
// which costs a stat of the state file and no read, and with the state changed by another
// store before each cycle, which makes the module read and parse the file again.
#include "simtoken/devices.h"
#include "vendor/veld_pkcs11.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kReaders = 16;

// A system root of 16 readers, every other one holding a token; removed at exit.
class BenchRoot {
 public:
  BenchRoot()
  {
    std::string pattern = (std::filesystem::temp_directory_path() / "velda-bench-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot create a temp folder");
    path_ = buffer.data();
    ::setenv("VELDA_SYSTEM_ROOT", path_.c_str(), 1);
    std::vector<std::string> names;
    for (int i = 0; i < kReaders; ++i) names.push_back("Bench Reader " + std::to_string(i));
    simtoken::CreateDeviceState(path_, names, false);
    simtoken::StateStore(path_).Update([](simtoken::DeviceState &s) {
      for (int i = 0; i < kReaders; i += 2) simtoken::InsertNewToken(s, s.readers[i].slotId, simtoken::TokenSpec());
    });
  }
  ~BenchRoot()
  {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string &Path() const { return path_; }

 private:
  std::string path_;
};

class Module {
 public:
  Module()
  {
    handle_ = ::dlopen(VELDSIM_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) throw std::runtime_error(::dlerror());
    auto getList = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_, "C_GetFunctionList"));
    if (!getList || getList(&list_) != CKR_OK || list_->C_Initialize(nullptr) != CKR_OK)
      throw std::runtime_error("the module did not initialise");
  }
  ~Module()
  {
    list_->C_Finalize(nullptr);
    ::dlclose(handle_);
  }

  // The poll: both counts, the token count only when there is a slot.
  bool Poll()
  {
    CK_ULONG slots = 0;
    CK_ULONG tokens = 0;
    if (list_->C_GetSlotList(CK_FALSE, nullptr, &slots) != CKR_OK) return false;
    if (slots > 0 && list_->C_GetSlotList(CK_TRUE, nullptr, &tokens) != CKR_OK) return false;
    benchmark::DoNotOptimize(tokens);
    return slots == kReaders;
  }

 private:
  void *handle_ = nullptr;
  CK_FUNCTION_LIST *list_ = nullptr;
};

void BM_PollUnchanged(benchmark::State &state)
{
  BenchRoot root;
  Module module;
  for (auto _ : state) {
    if (!module.Poll()) state.SkipWithError("poll failed");
  }
}
BENCHMARK(BM_PollUnchanged);

void BM_PollChanged(benchmark::State &state)
{
  BenchRoot root;
  Module module;
  simtoken::StateStore writer(root.Path());
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    flip = !flip;
    writer.Update([&](simtoken::DeviceState &s) { s.readers[0].description = flip ? "Bench Reader X" : "Bench Reader 0"; });
    state.ResumeTiming();
    if (!module.Poll()) state.SkipWithError("poll failed");
  }
}
BENCHMARK(BM_PollChanged);

}  // namespace

BENCHMARK_MAIN();
