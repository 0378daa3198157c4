// An open registry key that closes itself.
#pragma once

#include "platform/registry.h"

#include <utility>

namespace platform {

class RegistryKey {
 public:
  RegistryKey() = default;
  // Opens root\subKey with RegOpenKeyExW; when that fails the key is empty and Status()
  // tells why.
  RegistryKey(HKEY root, const WCHAR *subKey, REGSAM access)
      : status_(RegOpenKeyExW(root, subKey, 0, access, &key_)) {
    if (status_ != ERROR_SUCCESS) key_ = nullptr;
  }
  ~RegistryKey() {
    if (key_) RegCloseKey(key_);
  }
  RegistryKey(RegistryKey &&other) noexcept
      : key_(std::exchange(other.key_, nullptr)), status_(other.status_) {}
  RegistryKey &operator=(RegistryKey &&other) noexcept {
    if (this != &other) {
      if (key_) RegCloseKey(key_);
      key_ = std::exchange(other.key_, nullptr);
      status_ = other.status_;
    }
    return *this;
  }
  RegistryKey(const RegistryKey &) = delete;
  RegistryKey &operator=(const RegistryKey &) = delete;

  HKEY Get() const { return key_; }
  LSTATUS Status() const { return status_; }
  explicit operator bool() const { return key_ != nullptr; }

 private:
  HKEY key_ = nullptr;
  LSTATUS status_ = ERROR_FILE_NOT_FOUND;
};

}  // namespace platform
