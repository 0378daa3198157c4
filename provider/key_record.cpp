/*
 * Makes, copies and releases the heap records behind key handles. Records start zeroed and tagged
 * in NewRecord, so ReleaseKeyRecord can also take one that was given up half filled. New and
 * copied records share one process-wide algorithm handle but own their names.
 */
#include "key_record.h"

#include "status_mapping.h"

#include "platform/bcrypt.h"
#include "platform/wide_text.h"

#include "wide_bounds.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace velstor {

namespace {

// `chars` counts the terminator and must be at least 1. For "abc" it is 4: 6 bytes are copied, and
// the zeroed allocation supplies the end.
WCHAR *CopyName(const WCHAR *name, std::size_t chars) {
  auto *copy = static_cast<WCHAR *>(std::calloc(chars, sizeof(WCHAR)));
  if (copy) std::memcpy(copy, name, (chars - 1) * sizeof(WCHAR));
  return copy;
}

VELDAKSP_KEY *NewRecord() {
  auto *record = static_cast<VELDAKSP_KEY *>(std::calloc(1, sizeof(VELDAKSP_KEY)));
  if (!record) return nullptr;
  record->cbLength = sizeof(VELDAKSP_KEY);
  std::memcpy(record->dwMagic, kKeyTag, sizeof kKeyTag);
  return record;
}

}  // namespace

SECURITY_STATUS RsaAlgorithmProvider(BCRYPT_ALG_HANDLE &handle) {
  // Never destroyed, so it still works for calls made while the process shuts down.
  static std::mutex &lock = *new std::mutex;
  static BCRYPT_ALG_HANDLE opened = nullptr;  // kept for the life of the process
  std::lock_guard<std::mutex> guard(lock);
  if (!opened) {
    const NTSTATUS status = BCryptOpenAlgorithmProvider(&opened, BCRYPT_RSA_ALGORITHM, nullptr, 0);
    if (status != STATUS_SUCCESS) {
      opened = nullptr;
      return NtStatusToSecurityStatus(status);
    }
  }
  handle = opened;
  return ERROR_SUCCESS;
}

SECURITY_STATUS CreateNewKeyObject(const WCHAR *name, VELDAKSP_KEY *&record) {
  record = nullptr;
  VELDAKSP_KEY *made = NewRecord();
  if (!made) return NTE_NO_MEMORY;
  made->dwAlgId = 1;
  made->dwKeyBitLength = 2048;
  made->dwExportPolicy = NCRYPT_ALLOW_PLAINTEXT_EXPORT_FLAG;
  made->dwKeyUsage = NCRYPT_ALLOW_DECRYPT_FLAG | NCRYPT_ALLOW_SIGNING_FLAG;
  if (name) {
    // A name of 259 characters gives 260 and passes; a longer one is refused. The bound keeps an
    // unterminated name from being scanned without end.
    const std::size_t chars = BoundedWideLength(name, kMaxKeyNameChars) + 1;
    if (chars > kMaxKeyNameChars) {
      ReleaseKeyRecord(made);
      return NTE_INVALID_PARAMETER;
    }
    made->pszKeyName = CopyName(name, chars);
    if (!made->pszKeyName) {
      ReleaseKeyRecord(made);
      return NTE_NO_MEMORY;
    }
    made->cbKeyName = static_cast<DWORD>(chars);
  }
  if (const SECURITY_STATUS status = RsaAlgorithmProvider(made->hAlgProvider);
      status != ERROR_SUCCESS) {
    ReleaseKeyRecord(made);
    return status;
  }
  // Handed out only when complete; on every failure above the caller gets null.
  record = made;
  return ERROR_SUCCESS;
}

// Parts that are not copied, such as pbModulus, stay null.
VELDAKSP_KEY *CopyOfListEntry(const VELDAKSP_KEY &entry) {
  VELDAKSP_KEY *copy = NewRecord();
  if (!copy) return nullptr;
  if (entry.pszKeyName) {
    copy->pszKeyName = CopyName(entry.pszKeyName, platform::WideLength(entry.pszKeyName) + 1);
    if (!copy->pszKeyName) {
      ReleaseKeyRecord(copy);
      return nullptr;
    }
    copy->cbKeyName = entry.cbKeyName;
  }
  std::memcpy(copy->rgbKeyId, entry.rgbKeyId, sizeof copy->rgbKeyId);
  copy->cbKeyId = entry.cbKeyId;
  copy->hPublicKeyObject = entry.hPublicKeyObject;
  copy->hPrivateKeyObject = entry.hPrivateKeyObject;
  copy->hAlgProvider = entry.hAlgProvider;
  copy->dwAlgId = entry.dwAlgId;
  copy->dwKeyBitLength = entry.dwKeyBitLength;
  copy->dwExportPolicy = entry.dwExportPolicy;
  copy->dwKeyUsage = entry.dwKeyUsage;
  copy->fOverwrite = entry.fOverwrite;
  copy->fFinished = entry.fFinished;
  return copy;
}

void ReleaseKeyRecord(VELDAKSP_KEY *record) {
  if (!record) return;
  // The name goes first and the record last, because wiping the record destroys the pointers to
  // its parts.
  if (record->pszKeyName)
    OPENSSL_cleanse(record->pszKeyName, platform::WideLength(record->pszKeyName) * sizeof(WCHAR));
  DeleteKeyObject(*record);
  OPENSSL_cleanse(record, sizeof *record);
  std::free(record);
}

}  // namespace velstor
