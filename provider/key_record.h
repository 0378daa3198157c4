// Key handle records: made new, copied from a list entry, and released.
#pragma once

#include "ksp_records.h"

namespace velstor {

constexpr DWORD kMaxKeyNameChars = 260;  // MAX_PATH, terminator included

// The process-wide handle of the Windows RSA algorithm provider, opened at the first use
// (concurrent first uses open it once); a failed open is tried again at the next use.
SECURITY_STATUS RsaAlgorithmProvider(BCRYPT_ALG_HANDLE &handle);

// A new record: "RSA1", dwAlgId 1, 2048 bits, export policy 2, usage 3, the algorithm
// provider handle, and a copy of `name` (null for a nameless key). NTE_INVALID_PARAMETER for
// a name longer than kMaxKeyNameChars with its terminator, NTE_NO_MEMORY, or the status of
// a failed algorithm provider open.
SECURITY_STATUS CreateNewKeyObject(const WCHAR *name, VELDAKSP_KEY *&record);

// A new record with the key fields of a list entry (name copied, handles, ID, lengths and
// policies); null when memory runs out.
VELDAKSP_KEY *CopyOfListEntry(const VELDAKSP_KEY &entry);

// Wipes every part of a record that the record owns, then the record, and releases it.
void ReleaseKeyRecord(VELDAKSP_KEY *record);

}  // namespace velstor
