/*
 * Resolves provider and key handles to records that stay held, and frees the buffers a key record
 * owns. ProviderCall takes the module lock before the lease, and CheckedKey then needs that
 * provider to lease a key belonging to it. Both lease first and read the header second, so the
 * header is read only from a live record.
 */
#include "ksp_records.h"

#include "handle_table.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>

namespace velstor {

namespace {

// Reads only the length and the tag, which every record starts with.
bool HasHeader(ULONG_PTR handle, std::size_t minimumLength, const BYTE (&tag)[4]) {
  if (handle == 0) return false;
  const auto *record = reinterpret_cast<const BYTE *>(handle);
  DWORD length = 0;
  std::memcpy(&length, record, sizeof length);
  return length >= minimumLength && std::memcmp(record + sizeof length, tag, sizeof tag) == 0;
}

void Release(BYTE *&buffer) {
  std::free(buffer);
  buffer = nullptr;
}

// Key material is wiped before its memory goes back to the heap.
void WipeAndRelease(BYTE *&buffer, std::size_t size) {
  // OPENSSL_cleanse is used because a plain memset just before free may be optimised away.
  if (buffer) OPENSSL_cleanse(buffer, size);
  Release(buffer);
}

}  // namespace

ProviderCall::ProviderCall(NCRYPT_PROV_HANDLE handle) : lock_(ModuleCallLock()) {
  ProviderLease record = LeaseProvider(handle);
  if (record && HasHeader(handle, sizeof(VELDAKSP_PROVIDER), kProviderTag)) record_ = std::move(record);
}

KeyLease CheckedKey(const VELDAKSP_PROVIDER *owner, NCRYPT_KEY_HANDLE handle) {
  if (!owner) return nullptr;
  KeyLease record = LeaseKey(handle, owner);
  if (!record || !HasHeader(handle, sizeof(VELDAKSP_KEY), kKeyTag)) return nullptr;
  return record;
}

void DeleteKeyObject(VELDAKSP_KEY &key) {
  WipeAndRelease(key.pbPrivateKeyBlob, key.cbPrivateKeyBlob);
  key.cbPrivateKeyBlob = 0;
  std::free(key.pszKeyName);
  key.pszKeyName = nullptr;
  key.cbKeyName = 0;
  std::free(key.pszLabel);
  key.pszLabel = nullptr;
  // For 2048 bits these are 256 and 128 bytes; dwKeyBitLength must still be the value the parts
  // were allocated for.
  const std::size_t whole = key.dwKeyBitLength / 8;
  const std::size_t half = key.dwKeyBitLength / 16;
  WipeAndRelease(key.pbModulus, whole);
  WipeAndRelease(key.pbPrivateExponent, whole);
  for (BYTE **part : {&key.pbPrime1, &key.pbPrime2, &key.pbExponent1, &key.pbExponent2,
                      &key.pbCoefficient})
    WipeAndRelease(*part, half);
}

}  // namespace velstor
