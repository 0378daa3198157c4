/*
 * Builds provider records and takes them apart member by member. A new record starts zeroed and is
 * held by a smart pointer whose deleter runs all the release steps, so a half-built one can be
 * dropped at any point. Each step accepts a null member and resets what it frees, which makes
 * repeating it harmless. DestroyProviderRecord comes last, since the other steps read the record.
 */
#include "provider_record.h"

#include "platform/wide_text.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace velstor {

void DiscardProviderRecord::operator()(VELDAKSP_PROVIDER *provider) const {
  DeletePin(*provider);
  DeleteKeyObjectList(*provider);
  DeleteName(*provider);
  DeleteContext(*provider);
  DeleteReaderName(*provider);
  DestroyProviderRecord(provider);
}

WCHAR *CopyWideText(std::u16string_view text) {
  auto *copy = static_cast<WCHAR *>(std::calloc(text.size() + 1, sizeof(WCHAR)));
  // Copies only the characters; the extra zeroed element is the terminator.
  if (copy) std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
  return copy;
}

ProviderRecordPtr NewProviderRecord(const WCHAR *name) {
  const std::size_t nameBytes = (platform::WideLength(name) + 1) * sizeof(WCHAR);
  const std::size_t size = sizeof(VELDAKSP_PROVIDER) + nameBytes;
  ProviderRecordPtr provider(static_cast<VELDAKSP_PROVIDER *>(std::calloc(1, size)));
  if (!provider) return nullptr;
  // Set before anything else can fail, because DestroyProviderRecord takes the number of bytes to
  // wipe from it.
  provider->cbLength = static_cast<DWORD>(size);
  std::memcpy(provider->dwMagic, kProviderTag, sizeof kProviderTag);
  provider->pCriticalSection = new (std::nothrow) CriticalSection;
  provider->pszName = CopyWideText(name);
  // Both allocations are checked together; returning null lets the deleter release whichever one
  // succeeded.
  if (!provider->pCriticalSection || !provider->pszName) return nullptr;
  return provider;
}

bool SetReaderName(VELDAKSP_PROVIDER &provider, std::u16string_view name) {
  // Frees the old name before copying, so `name` must not point into it. On failure the provider
  // is left without a reader name.
  DeleteReaderName(provider);
  provider.pszReaderName = CopyWideText(name);
  return provider.pszReaderName != nullptr;
}

void DeletePin(VELDAKSP_PROVIDER &provider) {
  // The PIN is wiped while its length is still known; OPENSSL_cleanse is not optimised away as a
  // plain memset before a free could be.
  if (provider.pbPin) OPENSSL_cleanse(provider.pbPin, provider.cbPin);
  std::free(provider.pbPin);
  provider.pbPin = nullptr;
  provider.cbPin = 0;
}

void DeleteKeyObjectList(VELDAKSP_PROVIDER &provider) {
  if (!provider.pKeyObjectList) return;
  for (DWORD i = 0; i < provider.cKeyObjects; ++i) DeleteKeyObject(provider.pKeyObjectList[i]);
  std::free(provider.pKeyObjectList);
  provider.pKeyObjectList = nullptr;
  provider.cKeyObjects = 0;
}

void DeleteName(VELDAKSP_PROVIDER &provider) {
  std::free(provider.pszName);
  provider.pszName = nullptr;
}

void DeleteContext(VELDAKSP_PROVIDER &provider) {
  std::free(provider.pszContext);
  provider.pszContext = nullptr;
}

void DeleteReaderName(VELDAKSP_PROVIDER &provider) {
  std::free(provider.pszReaderName);
  provider.pszReaderName = nullptr;
}

void DestroyProviderRecord(VELDAKSP_PROVIDER *provider) {
  // Must precede the memset, which would zero this pointer and leak the critical section.
  delete provider->pCriticalSection;
  const std::size_t length = provider->cbLength;
  std::memset(static_cast<void *>(provider), 0, length);
  std::free(provider);
}

}  // namespace velstor
