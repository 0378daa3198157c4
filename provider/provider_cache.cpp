/*
 * Keeps one shared record of a provider pointer and a flag, both touched only while cacheMutex is
 * held. The flag decides: the pointer is read only while fCached is 1, so clearing the flag alone
 * is enough to retire it. The record does not own the provider.
 */
#include "provider_cache.h"

#include "sdk_registry.h"

#include <mutex>

namespace velstor {

ProviderCache theProviderCache = {0, nullptr};

namespace {

std::mutex cacheMutex;

}  // namespace

void ResetProviderCache() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  theProviderCache = {0, nullptr};
}

void ClearProviderCache() {
  std::lock_guard<std::mutex> lock(cacheMutex);
  theProviderCache.fCached = 0;
}

void CacheProviderInstance(VELDAKSP_PROVIDER *provider) {
  DWORD useCache = 1;
  // An absent or unreadable value leaves useCache at 1, so caching is on by default. With 0 the
  // existing record stays as it was.
  if (ReadSdkDword(u"dwUseProviderCache", useCache) && useCache == 0) return;
  std::lock_guard<std::mutex> lock(cacheMutex);
  theProviderCache.pCachedProvider = provider;
  theProviderCache.fCached = 1;
}

bool CopyCachedReaderName(WCHAR *reader, std::size_t capacity) {
  std::lock_guard<std::mutex> lock(cacheMutex);
  if (theProviderCache.fCached != 1 || theProviderCache.pCachedProvider == nullptr) return false;
  const WCHAR *cached = theProviderCache.pCachedProvider->pszReaderName;
  std::size_t at = 0;
  // Stops one short of capacity to leave room for the terminator: "ABCDE" with capacity 4 gives
  // "ABC". A null name gives an empty text and still true. Capacity must be at least 1.
  for (; cached && cached[at] && at + 1 < capacity; ++at) reader[at] = cached[at];
  reader[at] = u'\0';
  return true;
}

}  // namespace velstor
