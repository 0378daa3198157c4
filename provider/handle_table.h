// The live provider and key records of the process. A handle is trusted only while its
// record is in this table: an unknown or freed handle is refused without reading the memory
// it points at.
#pragma once

#include "platform/cng_key_storage.h"

#include <vector>

namespace velstor {

struct VELDAKSP_PROVIDER;
struct VELDAKSP_KEY;

// A record joins once it is handed to a caller and leaves when it is freed.
void RegisterProvider(const VELDAKSP_PROVIDER *provider);
void UnregisterProvider(const VELDAKSP_PROVIDER *provider);
bool IsLiveProvider(NCRYPT_PROV_HANDLE handle);

// A key belongs to the provider through which it was opened; through another provider it
// is not known.
void RegisterKey(const VELDAKSP_KEY *key, const VELDAKSP_PROVIDER *owner);
bool IsLiveKey(NCRYPT_KEY_HANDLE handle, const VELDAKSP_PROVIDER *owner);
// False when the key was not in the table.
bool UnregisterKey(const VELDAKSP_KEY *key);
// Removes the keys of `owner` that are still open and hands them over for release.
std::vector<VELDAKSP_KEY *> TakeKeysOf(const VELDAKSP_PROVIDER *owner);

}  // namespace velstor
