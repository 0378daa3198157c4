// The process-wide record of the last opened provider. An open that follows another one with
// no clearing entry point in between takes that provider's reader without asking the user.
// Every access goes through these functions, under one lock, so that no thread reads a
// record that another is releasing.
#pragma once

#include "ksp_records.h"

namespace velstor {

struct ProviderCache {
  DWORD fCached;
  VELDAKSP_PROVIDER *pCachedProvider;
};

extern ProviderCache theProviderCache;

void ResetProviderCache();
// Sets fCached to 0.
void ClearProviderCache();
// Records the provider unless dwUseProviderCache is 0.
void CacheProviderInstance(VELDAKSP_PROVIDER *provider);
// While a provider is cached, copies its reader name into `reader` (capacity characters,
// terminator included) and returns true.
bool CopyCachedReaderName(WCHAR *reader, std::size_t capacity);

}  // namespace velstor
