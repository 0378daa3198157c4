// The live provider and key records of the process. A handle is trusted only while its
// record is in this table: an unknown or freed handle is refused without reading the memory
// it points at. The table owns each record together with the calls that use it, so that a
// free that takes a record out of the table releases it only when the last of them ends.
#pragma once

#include "platform/cng_key_storage.h"

#include <memory>
#include <vector>

namespace velstor {

struct VELDAKSP_PROVIDER;
struct VELDAKSP_KEY;

using ProviderLease = std::shared_ptr<VELDAKSP_PROVIDER>;
using KeyLease = std::shared_ptr<VELDAKSP_KEY>;

// A record joins once it is handed to a caller, and the table owns it from then on: its
// release (DestroyProviderRecord, ReleaseKeyRecord) runs when it has left the table and no
// call holds it any more.
void RegisterProvider(VELDAKSP_PROVIDER *provider);
// Null when the handle is not a live provider.
ProviderLease LeaseProvider(NCRYPT_PROV_HANDLE handle);
// Takes the provider out of the table; false when it was not there (freed already).
bool UnregisterProvider(const VELDAKSP_PROVIDER *provider);
bool IsLiveProvider(NCRYPT_PROV_HANDLE handle);

// A key belongs to the provider through which it was opened; through another provider it
// is not known.
void RegisterKey(VELDAKSP_KEY *key, const VELDAKSP_PROVIDER *owner);
KeyLease LeaseKey(NCRYPT_KEY_HANDLE handle, const VELDAKSP_PROVIDER *owner);
// Takes the key out of the table; null when it was not there (freed already).
KeyLease UnregisterKey(NCRYPT_KEY_HANDLE handle, const VELDAKSP_PROVIDER *owner);
// Takes the keys of `owner` that are still open out of the table.
std::vector<KeyLease> TakeKeysOf(const VELDAKSP_PROVIDER *owner);

}  // namespace velstor
