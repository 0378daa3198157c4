// libQuarnel.so: the simulated certificate viewer. The library is loaded and unloaded for
// each view, so it owns no toolkit: the window is shown by the helper program QuarnelView
// beside it, which gets the certificate in a private temporary file.
#include "vendor/quarnel.h"

#include "platform/process_start.h"
#include "platform/replace_file.h"
#include "platform/win_error_codes.h"
#include "test_mode.h"

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace {

constexpr std::uint32_t kErrorInvalidData = 13;          // ERROR_INVALID_DATA
constexpr std::uint32_t kErrorWriteFault = 29;           // ERROR_WRITE_FAULT
constexpr std::uint32_t kErrorCallNotImplemented = 120;  // ERROR_CALL_NOT_IMPLEMENTED
constexpr std::uint32_t kErrorBadConfiguration = 1610;   // ERROR_BAD_CONFIGURATION
// Exit codes of QuarnelView.
constexpr int kHelperClosed = 0;
// These values must match the exit codes that QuarnelView's main returns.
constexpr int kHelperCancelled = 2;
constexpr int kHelperUnreadable = 3;

// dladdr names the file this library was loaded from, so the helper is found beside it whatever
// the current folder: "/opt/q/libQuarnel.so" gives "/opt/q/QuarnelView". Empty when the lookup
// fails.
std::string HelperPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&GetFunctionList), &info) == 0 || !info.dli_fname) return {};
  return (std::filesystem::path(info.dli_fname).parent_path() / "QuarnelView").string();
}

// The test mode's configuration; a broken one counts as "not ready".
struct Mode {
  bool broken = false;
  std::optional<quarnel::TestMode> test;
};

// Ready and View are called through a C function table, so a configuration error becomes a flag
// here instead of an exception passing through the caller. The file is read again on each call.
Mode CurrentMode() {
  try {
    return {false, quarnel::LoadTestMode()};
  } catch (const std::exception &) {
    return {true, std::nullopt};
  }
}

std::uint32_t Reserved() { return kErrorCallNotImplemented; }

// A configured test answer comes before the check for the helper, so test mode works without
// QuarnelView installed.
std::uint32_t Ready() {
  const Mode mode = CurrentMode();
  if (mode.broken) return kErrorBadConfiguration;
  if (mode.test) return mode.test->ready;
  return ::access(HelperPath().c_str(), X_OK) == 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

// A folder only this user can enter, removed with its file.
class PrivateFolder {
 public:
  PrivateFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quarnel-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700 and writes its final name into pattern; after a
    // failure path_ stays empty, which ShowInHelper checks.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PrivateFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the same folder a second time, possibly while the other owner still uses
  // it.
  PrivateFolder(const PrivateFolder &) = delete;
  PrivateFolder &operator=(const PrivateFolder &) = delete;
  const std::string &Path() const { return path_; }

 private:
  std::string path_;
};

// Passes the certificate to the helper as a file and turns its exit code into a Windows error
// code. The folder is a local object, so it outlives the wait and is removed on every return path.
std::uint32_t ShowInHelper(std::string_view der) {
  const PrivateFolder folder;
  if (folder.Path().empty()) return ERROR_GEN_FAILURE;
  const std::string file = folder.Path() + "/certificate.der";
  if (platform::ReplaceFile(file, der, 0600)) return ERROR_GEN_FAILURE;
  platform::ProcessStart started = platform::StartHiddenProcess(HelperPath(), {file});
  if (started.error != ERROR_SUCCESS) return started.error;
  // An empty result means no exit code yet, so the wait is repeated; the call blocks until the
  // window is closed, however long that takes.
  std::optional<int> code;
  while (!code) code = started.process.Wait(std::chrono::hours(1));
  switch (*code) {
    case kHelperClosed: return ERROR_SUCCESS;
    case kHelperCancelled: return QUARNEL_CANCELLED;
    case kHelperUnreadable: return kErrorInvalidData;
    default: return ERROR_GEN_FAILURE;
  }
}

// The bytes are viewed, not copied, so the caller must keep them unchanged until this returns.
std::uint32_t View(std::uint32_t flags, const std::uint8_t *der, std::uint32_t length) {
  if (flags != 1 || !der || length == 0) return ERROR_INVALID_PARAMETER;
  const std::string_view bytes(reinterpret_cast<const char *>(der), length);
  const Mode mode = CurrentMode();
  if (mode.broken) return kErrorBadConfiguration;
  if (mode.test) {
    // The bytes are recorded as given, without parsing them. When that fails, the write error is
    // returned in place of the configured result, so a test does not take an older record for this
    // view's.
    if (platform::ReplaceFile(quarnel::ViewedFile(), bytes, 0600)) return kErrorWriteFault;
    return mode.test->result;
  }
  return ShowInHelper(bytes);
}

}  // namespace

// Returns 1 when the table is filled and 0 for a null table. The entries are stored under one
// generic function type; a caller must cast each back to its own type before calling it.
extern "C" __attribute__((visibility("default"))) int GetFunctionList(
    QUARNEL_ENTRY table[QUARNEL_TABLE_ENTRIES]) {
  if (!table) return 0;
  table[0] = reinterpret_cast<QUARNEL_ENTRY>(&Reserved);
  table[QUARNEL_ENTRY_READY] = reinterpret_cast<QUARNEL_ENTRY>(&Ready);
  table[QUARNEL_ENTRY_VIEW] = reinterpret_cast<QUARNEL_ENTRY>(&View);
  table[3] = reinterpret_cast<QUARNEL_ENTRY>(&Reserved);
  return 1;
}
