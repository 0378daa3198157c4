/*
 * Packs a PIN into a zero-padded block, seals it for this process, and takes it out again.
 * PinCache keeps one sealed block: SetPin first asks EncryptPinBlock for the size, then seals into
 * locked memory of that size, and GetPin reverses this through UnsealPinBlock and TakePin, the
 * same two steps DecryptPinBlock runs on a caller's block. In between, the plain bytes lie in a
 * PlainBlock, which wipes itself when it goes out of scope.
 */
#include "pin_cache.h"

#include <algorithm>

namespace velstor {
namespace {

constexpr DWORD kHeaderBytes = 2;   // marker and length

// A plain block on the stack, wiped on every path.
struct PlainBlock {
  // Large enough for the longest PIN: 16 bytes and the 2 header bytes make 18, which rounds up to
  // 32. The zeros set here become the padding.
  BYTE bytes[32] = {};
  ~PlainBlock() { platform::SecureZero(bytes, sizeof bytes); }
};

}  // namespace

// A sum that is already a multiple of 16 moves up to the next one: 4 bytes give 6 and a block of
// 16, while 14 give exactly 16 and a block of 32. At least one zero therefore follows the PIN.
DWORD PinBlockSize(DWORD pinLength) { return 16 * ((pinLength + kHeaderBytes) / 16 + 1); }

SECURITY_STATUS EncryptPinBlock(const BYTE *pin, DWORD pinLength, BYTE *out, DWORD *outLength,
                                DebugClass &log)
{
  if (!pin) {
    log.Log("Encrypt - dataIn cannot be NULL");
    return NTE_INVALID_PARAMETER;
  }
  if (pinLength == 0) {
    log.Log("Encrypt - dataIn length cannot be zero");
    return NTE_INVALID_PARAMETER;
  }
  if (!outLength) {
    log.Log("Encrypt - dataOut length buffer cannot be NULL");
    return NTE_INVALID_PARAMETER;
  }
  // This limit keeps the copy below inside the 32-byte plain block and lets the length fit its
  // single byte. It also applies when only the size is asked for.
  if (pinLength > kMaxCachedPinBytes) {
    log.Log("Encrypt - dataIn is longer than a PIN");
    return NTE_INVALID_PARAMETER;
  }
  const DWORD plainSize = PinBlockSize(pinLength);
  const DWORD sealedSize = plainSize + static_cast<DWORD>(platform::kProtectionOverhead);
  if (!out) {
    log.Log("Encrypt - Output buffer is NULL, returning output length");
    *outLength = sealedSize;
    return ERROR_SUCCESS;
  }
  // A larger buffer is accepted; the sealed size, not the buffer's, is what gets sealed and
  // reported.
  if (*outLength < sealedSize) {
    log.Log("Encrypt - Output buffer is too small.");
    *outLength = sealedSize;
    return NTE_BUFFER_TOO_SMALL;
  }
  PlainBlock plain;
  plain.bytes[0] = kPinBlockMarker;
  plain.bytes[1] = static_cast<BYTE>(pinLength);
  std::copy_n(pin, pinLength, plain.bytes + kHeaderBytes);
  const DWORD error = platform::CryptProtectMemory(plain.bytes, plainSize, out, sealedSize,
                                                   CRYPTPROTECTMEMORY_SAME_PROCESS);
  if (error != 0) {
    log.LogHex("Encrypt - Failed to encrypt memory block - ", error);
    return static_cast<SECURITY_STATUS>(error);
  }
  *outLength = sealedSize;
  return ERROR_SUCCESS;
}

namespace {

// Opens a sealed block into `plain`; `plainSize` receives the plain block's size.
SECURITY_STATUS UnsealPinBlock(const BYTE *block, DWORD blockLength, PlainBlock &plain, DWORD &plainSize,
                               DebugClass &log)
{
  // A block no longer than the overhead has no content, and the unsigned subtraction below would
  // give zero or wrap around to a huge size.
  if (!block || blockLength <= platform::kProtectionOverhead) return NTE_INVALID_PARAMETER;
  plainSize = blockLength - static_cast<DWORD>(platform::kProtectionOverhead);
  if (plainSize > sizeof(PlainBlock::bytes)) return NTE_INVALID_PARAMETER;
  const DWORD error = platform::CryptUnprotectMemory(block, blockLength, plain.bytes, plainSize,
                                                     CRYPTPROTECTMEMORY_SAME_PROCESS);
  if (error != 0) {
    log.LogHex("Decrypt - Failed to decrypt data - ", error);
    // Callers get one status for a block that does not open; the platform's own error goes only to
    // the log.
    return NTE_BAD_DATA;
  }
  return ERROR_SUCCESS;
}

// Takes the PIN (or with no output its length) out of an opened block.
SECURITY_STATUS TakePin(const PlainBlock &plain, DWORD plainSize, BYTE *out, DWORD *length, DebugClass &log)
{
  const DWORD pinLength = plain.bytes[1];
  // The length byte is checked before it is used for copying. In a 16-byte block a length of 14
  // just fits with the header, while 15 would need 17 bytes and is refused.
  if (pinLength == 0 || pinLength > kMaxCachedPinBytes || pinLength + kHeaderBytes > plainSize) {
    log.Log("Decrypt - The block's length is out of range");
    return NTE_BAD_DATA;
  }
  if (!out) {
    log.Log("Decrypt - Output buffer is NULL. Returning data length");
    *length = pinLength;
    return ERROR_SUCCESS;
  }
  if (*length < pinLength) {
    log.Log("Decrypt - Output buffer size is too small");
    *length = pinLength;
    return NTE_BUFFER_TOO_SMALL;
  }
  // The length is left at the caller's buffer size, so a caller who needs the PIN's real length
  // has to ask for it first without a buffer.
  std::copy_n(plain.bytes + kHeaderBytes, pinLength, out);
  return ERROR_SUCCESS;
}

}  // namespace

SECURITY_STATUS DecryptPinBlock(const BYTE *block, DWORD blockLength, BYTE *out, DWORD *length,
                                DebugClass &log)
{
  if (!length) return NTE_INVALID_PARAMETER;
  PlainBlock plain;
  DWORD plainSize = 0;
  const SECURITY_STATUS status = UnsealPinBlock(block, blockLength, plain, plainSize, log);
  return status != ERROR_SUCCESS ? status : TakePin(plain, plainSize, out, length, log);
}

PinCache::PinCache(const TokenSerial &serial) : serial_(serial) {}

SECURITY_STATUS PinCache::SetPin(const BYTE *pin, DWORD length)
{
  if (!pin || length == 0 || length > kMaxCachedPinBytes) return NTE_INVALID_PARAMETER;
  // Invalid arguments leave the earlier PIN in place, but from here on it is gone: if a later step
  // fails, the cache stays empty.
  block_.Reset();
  DWORD sealedSize = 0;
  SECURITY_STATUS status = EncryptPinBlock(pin, length, nullptr, &sealedSize, log_);
  if (status != ERROR_SUCCESS) {
    log_.Log("Error getting encrypted PIN length");
    return status;
  }
  DWORD lockStatus = 0;
  platform::LockedBuffer block = platform::LockedBuffer::Allocate(sealedSize, lockStatus);
  if (lockStatus == ERROR_NOT_ENOUGH_MEMORY) {
    log_.Log("Not enough memory to continue operation");
    return NTE_NO_MEMORY;
  }
  if (lockStatus != 0) {
    log_.LogHex("Failed to lock memory block - ", lockStatus);
    return NTE_INTERNAL_ERROR;
  }
  // The size from the first call serves as both the allocation and the buffer length, so the size
  // check in this second call passes.
  status = EncryptPinBlock(pin, length, block.Data(), &sealedSize, log_);
  if (status != ERROR_SUCCESS) {
    log_.Log("Error encrypting PIN");
    return status;
  }
  // Moved in only after sealing succeeded, so HoldsPin does not become true for a half-made block.
  block_ = std::move(block);
  return ERROR_SUCCESS;
}

SECURITY_STATUS PinCache::GetPin(BYTE *buffer, DWORD *length)
{
  // An empty cache gives the same status as a missing length pointer.
  if (!length || block_.Empty()) return NTE_INVALID_PARAMETER;
  // The block is opened once; its length and its PIN are both read from that copy.
  PlainBlock plain;
  DWORD plainSize = 0;
  // Kept apart from the caller's length, which stays unchanged when the block cannot be opened or
  // read.
  DWORD pinLength = 0;
  SECURITY_STATUS status =
      UnsealPinBlock(block_.Data(), static_cast<DWORD>(block_.Size()), plain, plainSize, log_);
  if (status == ERROR_SUCCESS) status = TakePin(plain, plainSize, nullptr, &pinLength, log_);
  if (status != ERROR_SUCCESS) {
    log_.Log("Failed to get PIN length");
    return status;
  }
  if (!buffer) {
    *length = pinLength;
    return ERROR_SUCCESS;
  }
  if (*length < pinLength) {
    *length = pinLength;
    return NTE_BUFFER_TOO_SMALL;
  }
  status = TakePin(plain, plainSize, buffer, length, log_);
  if (status != ERROR_SUCCESS) log_.Log("Failed to decrypt PIN");
  return status;
}

}  // namespace velstor
