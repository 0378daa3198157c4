// Steps that the registry functions share: turning failures into result codes, finding a
// sub-key, reading a value and handing data to the caller's buffer.
#pragma once

#include "registry_handles.h"

#include <string_view>
#include <vector>

namespace platform::detail {

// The result code for the exception being handled (call only inside a catch block); the
// reason goes to the debug output, since the code alone cannot carry it.
LSTATUS StatusOfCurrentException() noexcept;

// Runs body and turns any exception into a result code: nothing crosses the C-style API.
template <typename Body>
LSTATUS Guarded(Body &&body) noexcept {
  try {
    return body();
  } catch (...) {
    return StatusOfCurrentException();
  }
}

inline std::u16string_view NameOrEmpty(LPCWSTR name) { return name ? name : u""; }

// The key subKey names below parent (null or "": parent itself) in the view the flags in
// viewFlags choose; ERROR_INVALID_PARAMETER for both flags or a malformed path.
LSTATUS LocateSubKey(const KeyLocation &parent, LPCWSTR subKey, REGSAM viewFlags,
                     KeyLocation &child);

HiveFile HiveFileOf(const KeyLocation &key, const MachineFacts &facts);

// The value as the hive file holds it now; ERROR_FILE_NOT_FOUND for a missing key or value.
LSTATUS ReadValue(const KeyLocation &key, LPCWSTR name, const MachineFacts &facts,
                  RegistryValue &value);

// The Windows buffer contract: with no buffer only the size; a buffer too small gets
// ERROR_MORE_DATA and the size needed; otherwise the bytes and their count.
LSTATUS CopyValueOut(const std::vector<BYTE> &data, void *buffer, LPDWORD size);

}  // namespace platform::detail
