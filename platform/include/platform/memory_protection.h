// Memory protection for secrets held by a process: the stand-in for CryptProtectMemory /
// CryptUnprotectMemory with CRYPTPROTECTMEMORY_SAME_PROCESS and for VirtualLock.
//
// A block is sealed with AES-256-GCM under a key drawn once per process (RAND_bytes) and
// kept in locked memory; a sealed block carries its nonce and tag, so it is
// kProtectionOverhead bytes longer than the plain one, and any change to it is detected
// when it is opened. A block sealed by another process (or before a fork) never opens.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <vector>

constexpr DWORD CRYPTPROTECTMEMORY_BLOCK_SIZE = 16;
constexpr DWORD CRYPTPROTECTMEMORY_SAME_PROCESS = 0;
constexpr LONG ERROR_NOT_LOCKED = 158;
constexpr LONG ERROR_WORKING_SET_QUOTA = 1453;
constexpr LONG ERROR_INVALID_DATA = 13;

namespace platform {

constexpr std::size_t kProtectionNonceBytes = 12;
constexpr std::size_t kProtectionTagBytes = 16;
constexpr std::size_t kProtectionOverhead = kProtectionNonceBytes + kProtectionTagBytes;

// A heap buffer whose pages are locked in physical memory for its whole life; wiped,
// unlocked and released by the destructor. Moves, never copies.
class LockedBuffer {
 public:
  LockedBuffer() = default;
  // `status` is 0, or ERROR_NOT_ENOUGH_MEMORY / ERROR_WORKING_SET_QUOTA (mlock refused);
  // on failure the buffer is empty.
  static LockedBuffer Allocate(std::size_t size, DWORD &status);
  ~LockedBuffer();
  LockedBuffer(LockedBuffer &&other) noexcept;
  LockedBuffer &operator=(LockedBuffer &&other) noexcept;
  LockedBuffer(const LockedBuffer &) = delete;
  LockedBuffer &operator=(const LockedBuffer &) = delete;

  BYTE *Data() { return data_; }
  const BYTE *Data() const { return data_; }
  std::size_t Size() const { return size_; }
  bool Empty() const { return data_ == nullptr; }
  // Wipes, unlocks and releases now.
  void Reset();

 private:
  BYTE *data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;   // whole pages, so that mlock covers the buffer alone
};

// Seals `plainBytes` bytes (a positive multiple of CRYPTPROTECTMEMORY_BLOCK_SIZE) into
// `sealed`, which must hold plainBytes + kProtectionOverhead bytes. 0, or
// ERROR_INVALID_PARAMETER (bad size or flags), or ERROR_INVALID_DATA when no key or
// nonce could be drawn or the cipher failed.
DWORD CryptProtectMemory(const BYTE *plain, DWORD plainBytes, BYTE *sealed, DWORD sealedBytes,
                         DWORD flags);
// Opens a sealed block into `plain`, which must hold sealedBytes - kProtectionOverhead
// bytes. 0, ERROR_INVALID_PARAMETER, or ERROR_INVALID_DATA when the block was changed or
// sealed elsewhere (`plain` is then zeroed).
DWORD CryptUnprotectMemory(const BYTE *sealed, DWORD sealedBytes, BYTE *plain, DWORD plainBytes,
                           DWORD flags);

// Sets bytes to zero in a way the compiler keeps.
void SecureZero(void *data, std::size_t size);

// A vector that wipes what it held whenever it lets go of storage.
template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U> &) {}
  T *allocate(std::size_t n) { return static_cast<T *>(::operator new(n * sizeof(T))); }
  void deallocate(T *p, std::size_t n)
  {
    SecureZero(p, n * sizeof(T));
    ::operator delete(p);
  }
  template <class U>
  bool operator==(const WipingAllocator<U> &) const { return true; }
  template <class U>
  bool operator!=(const WipingAllocator<U> &) const { return false; }
};

using SecureBytes = std::vector<BYTE, WipingAllocator<BYTE>>;

}  // namespace platform
