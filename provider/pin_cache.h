// One cached PIN: the token's serial number and the PIN in a block sealed for this process
// and locked in physical memory.
//
// The block before sealing: marker 0x81, the PIN's length L, the L PIN bytes, zeros up to
// the smallest multiple of 16 above L + 2 (PINs of 1 to 13 bytes take 16 bytes, 14 to 16
// bytes 32). Sealing adds platform::kProtectionOverhead bytes.
#pragma once

#include "debug_class.h"

#include "platform/cng_key_storage.h"
#include "platform/memory_protection.h"

#include <array>

namespace velstor {

constexpr BYTE kPinBlockMarker = 0x81;
constexpr DWORD kMaxCachedPinBytes = 16;
constexpr DWORD kTokenSerialBytes = 16;
using TokenSerial = std::array<BYTE, kTokenSerialBytes>;

// The plain block size for a PIN of `pinLength` bytes.
DWORD PinBlockSize(DWORD pinLength);

// Builds and seals the block of a PIN. With no output, `outLength` receives the sealed
// size and the result is 0; a smaller `outLength` gives NTE_BUFFER_TOO_SMALL and the size.
// A PIN longer than kMaxCachedPinBytes is NTE_INVALID_PARAMETER.
SECURITY_STATUS EncryptPinBlock(const BYTE *pin, DWORD pinLength, BYTE *out, DWORD *outLength,
                                DebugClass &log);
// Opens a sealed block and takes out the PIN. With no output, `length` receives the PIN's
// length; a smaller `length` gives NTE_BUFFER_TOO_SMALL and the length. A block that does
// not open, or whose length byte lies beyond the block or above kMaxCachedPinBytes, is
// NTE_BAD_DATA.
SECURITY_STATUS DecryptPinBlock(const BYTE *block, DWORD blockLength, BYTE *out, DWORD *length,
                                DebugClass &log);

class PinCache {
 public:
  explicit PinCache(const TokenSerial &serial);
  PinCache(const PinCache &) = delete;
  PinCache &operator=(const PinCache &) = delete;

  const TokenSerial &Serial() const { return serial_; }
  bool HoldsPin() const { return !block_.Empty(); }

  // Replaces the kept PIN. NTE_INVALID_PARAMETER for no PIN, length 0 or above 16;
  // NTE_INTERNAL_ERROR when the block cannot be locked in memory (nothing is kept then).
  SECURITY_STATUS SetPin(const BYTE *pin, DWORD length);
  // With no buffer, `length` receives the PIN's length. A buffer shorter than the PIN gives
  // NTE_BUFFER_TOO_SMALL and the length; otherwise the PIN is copied and `length` is left.
  SECURITY_STATUS GetPin(BYTE *buffer, DWORD *length);

 private:
  TokenSerial serial_;
  platform::LockedBuffer block_;   // sealed
  DebugClass log_;
};

}  // namespace velstor
