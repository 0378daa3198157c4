// The CNG router: opens a key storage provider the way Windows does and hands its function
// table to the caller.
//
// The provider is registered under HKEY_LOCAL_MACHINE "System\CurrentControlSet\Control
// \Cryptography\Providers\<name>" in the 64-bit view; the key name is matched without regard
// to case, and its REG_SZ value "Image" holds the full path of the provider's library. The
// router opens that library, calls its DllMain with DLL_PROCESS_ATTACH (FALSE unloads it and
// the open fails), then GetKeyStorageInterface with the caller's name.
//
// Results: ERROR_SUCCESS; NTE_INVALID_PARAMETER for a null or malformed name;
// NTE_BAD_PROVIDER when no provider of that name is registered or its "Image" is missing;
// NTE_PROV_DLL_NOT_FOUND when the library cannot be opened or lacks an export;
// NTE_PROVIDER_DLL_FAIL when its DllMain fails; otherwise what GetKeyStorageInterface
// returned when it failed or handed out no table.
#pragma once

#include "platform/cng_key_storage.h"

#include <string>

namespace platform {

// One opened provider library; closes the library when destroyed. The table stays valid as
// long as the object does.
class LoadedProvider {
 public:
  LoadedProvider() = default;
  ~LoadedProvider();
  LoadedProvider(LoadedProvider &&other) noexcept;
  LoadedProvider &operator=(LoadedProvider &&other) noexcept;
  LoadedProvider(const LoadedProvider &) = delete;
  LoadedProvider &operator=(const LoadedProvider &) = delete;

  explicit operator bool() const { return table_ != nullptr; }
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE *Table() const { return table_; }
  const NCRYPT_KEY_STORAGE_FUNCTION_TABLE *operator->() const { return table_; }
  // An export of the library, such as a test hook; null when there is none.
  void *Symbol(const char *name) const;
  const std::string &ImagePath() const { return imagePath_; }

  // Closes the library now; the table is gone afterwards.
  void Reset();

 private:
  friend SECURITY_STATUS OpenKeyStorageProvider(const WCHAR *name, LoadedProvider &out);

  void *library_ = nullptr;
  NCRYPT_KEY_STORAGE_FUNCTION_TABLE *table_ = nullptr;
  std::string imagePath_;
};

// Replaces `out` with the opened provider on success; leaves it as it was otherwise.
SECURITY_STATUS OpenKeyStorageProvider(const WCHAR *name, LoadedProvider &out);

// The registration key of all providers, below HKEY_LOCAL_MACHINE.
extern const WCHAR kCngProvidersKey[];

}  // namespace platform
