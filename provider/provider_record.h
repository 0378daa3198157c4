// Building and releasing the provider handle record. Its members live on the C heap, as the
// record itself does.
#pragma once

#include "ksp_records.h"

#include <memory>

namespace velstor {

// Releases every member and the record; for a record that was never handed out.
struct DiscardProviderRecord {
  void operator()(VELDAKSP_PROVIDER *provider) const;
};
using ProviderRecordPtr = std::unique_ptr<VELDAKSP_PROVIDER, DiscardProviderRecord>;

// A record sized for the name, tagged, with a copy of the name and its critical section; null
// when memory runs out.
ProviderRecordPtr NewProviderRecord(const WCHAR *name);
// Stores the whole reader name in pszReaderName; false when memory runs out.
bool SetReaderName(VELDAKSP_PROVIDER &provider, std::u16string_view name);

// The steps of FreeProvider; each member is cleared when it is released.
void DeletePin(VELDAKSP_PROVIDER &provider);
void DeleteKeyObjectList(VELDAKSP_PROVIDER &provider);
void DeleteName(VELDAKSP_PROVIDER &provider);
void DeleteContext(VELDAKSP_PROVIDER &provider);
void DeleteReaderName(VELDAKSP_PROVIDER &provider);
// Deletes the critical section, zeroes all cbLength bytes and releases the record.
void DestroyProviderRecord(VELDAKSP_PROVIDER *provider);

// A zeroed C-heap copy of a wide text with its terminator; null when memory runs out.
WCHAR *CopyWideText(std::u16string_view text);

}  // namespace velstor
