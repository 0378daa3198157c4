// What key creation, import and deletion share: the label a key name gives its objects, the
// key lengths a key may have, the finalisation of a key handle and the key list refresh.
#pragma once

#include "export_frame.h"
#include "ksp_records.h"

#include <optional>
#include <string>

namespace velstor {

constexpr std::size_t kMaxNewLabelBytes = 63;  // a 64-byte buffer with its terminator

// The byte-per-character label of a key name; nothing for a name longer than the label
// buffer or with a character that has no byte.
std::optional<std::string> KeyLabel(const WCHAR *name);

// 512 to 4096 bits in steps of 512.
bool IsValidKeyLength(DWORD bits);

// Writes an unfinished key to the token: a generated pair, or (for imported private key
// material, which never reaches the token) the refusal before anything is written.
SECURITY_STATUS FinalizeKeyRecord(ExportFrame &frame, VELDAKSP_PROVIDER &provider,
                                  VELDAKSP_KEY &key, DWORD dwFlags);

// The provider's key list after the token changed; a failed rebuild keeps the old list.
void RefreshKeyList(ExportFrame &frame, VELDAKSP_PROVIDER &provider);

}  // namespace velstor
