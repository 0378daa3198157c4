// RegGetValueW: a value read with a type filter, strings always terminated.
#include "platform/registry.h"

#include "platform/wide_text.h"
#include "registry_access.h"

#include <cstdlib>
#include <cstring>

namespace {

using namespace platform::detail;

struct TypeRestriction {
  DWORD type;
  DWORD flag;
};
// Links each stored type to its filter bit. A type not listed here is accepted only under
// RRF_RT_ANY.
constexpr TypeRestriction kRestrictions[] = {
    {REG_NONE, RRF_RT_REG_NONE},     {REG_SZ, RRF_RT_REG_SZ},
    {REG_EXPAND_SZ, RRF_RT_REG_EXPAND_SZ}, {REG_BINARY, RRF_RT_REG_BINARY},
    {REG_DWORD, RRF_RT_REG_DWORD},   {REG_MULTI_SZ, RRF_RT_REG_MULTI_SZ},
    {REG_QWORD, RRF_RT_REG_QWORD},
};

bool TypeAccepted(DWORD type, DWORD flags) {
  const DWORD allowed = flags & RRF_RT_ANY;
  // The full mask is tested first, so that it also lets through types the table does not know.
  if (allowed == RRF_RT_ANY) return true;
  for (const auto &restriction : kRestrictions) {
    if (restriction.type == type) return (allowed & restriction.flag) != 0;
  }
  return false;
}

LSTATUS CheckFlags(DWORD flags) {
  const DWORD allowed = flags & RRF_RT_ANY;
  // At least one type must be allowed, otherwise no value could ever match.
  if (allowed == 0) return ERROR_INVALID_PARAMETER;
  // Asking for REG_EXPAND_SZ itself only makes sense when it is not turned into REG_SZ.
  if (allowed != RRF_RT_ANY && (allowed & RRF_RT_REG_EXPAND_SZ) != 0 && (flags & RRF_NOEXPAND) == 0) {
    return ERROR_INVALID_PARAMETER;
  }
  if ((flags & RRF_SUBKEY_WOW6464KEY) != 0 && (flags & RRF_SUBKEY_WOW6432KEY) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

REGSAM ViewFlagsOf(DWORD flags) {
  REGSAM view = 0;
  if ((flags & RRF_SUBKEY_WOW6464KEY) != 0) view |= KEY_WOW64_64KEY;
  if ((flags & RRF_SUBKEY_WOW6432KEY) != 0) view |= KEY_WOW64_32KEY;
  return view;
}

// Joins byte pairs, low byte first: 0x41 0x00 gives u'A'. Stops at the first NUL or the end of the
// data, and an odd last byte is ignored.
std::u16string TextBeforeNul(const std::vector<BYTE> &data) {
  std::u16string text;
  for (std::size_t at = 0; at + 1 < data.size(); at += 2) {
    const auto unit = char16_t(data[at] | (data[at + 1] << 8));
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

// The reverse of TextBeforeNul, low byte first. It adds no terminator; a NUL has to be part of the
// text.
std::vector<BYTE> BytesOf(std::u16string_view text) {
  std::vector<BYTE> data;
  for (const char16_t unit : text) {
    data.push_back(BYTE(unit & 0xFF));
    data.push_back(BYTE(unit >> 8));
  }
  return data;
}

// %NAME% becomes the variable's value; an unknown variable stays as it is written.
std::vector<BYTE> ExpandEnvironmentReferences(const std::vector<BYTE> &data) {
  const auto text = TextBeforeNul(data);
  std::u16string expanded;
  for (std::size_t at = 0; at < text.size();) {
    const auto open = text.find(u'%', at);
    const auto close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
    // Without a second percent sign there is no reference, so the rest is copied as it stands.
    if (close == std::u16string::npos) {
      expanded += text.substr(at);
      break;
    }
    expanded += text.substr(at, open - at);
    const auto name = platform::Utf16ToUtf8(text.substr(open + 1, close - open - 1));
    // "%%" has an empty name and therefore stays "%%".
    const char *value = name.empty() ? nullptr : std::getenv(name.c_str());
    expanded += value ? platform::Utf8ToUtf16(value) : text.substr(open, close - open + 1);
    // Goes on behind the closing sign, so an inserted value is not expanded again. With X set to
    // 1, "a%X%b" has open 1 and close 3: "a" and "1" are added, and "b" follows from index 4.
    at = close + 1;
  }
  expanded += u'\0';
  return BytesOf(expanded);
}

// Counts zero units from the end, at most wanted of them. The size must be even for the pairs to
// line up, which Terminate sees to first.
std::size_t TrailingNulUnits(const std::vector<BYTE> &data, std::size_t wanted) {
  std::size_t count = 0;
  for (std::size_t end = data.size(); count < wanted && end >= 2; end -= 2, ++count) {
    if (data[end - 1] != 0 || data[end - 2] != 0) break;
  }
  return count;
}

// A string ends with one NUL, a multi-string with two, whatever was stored.
void Terminate(std::vector<BYTE> &data, std::size_t nulUnits) {
  // Half a unit at the end is filled up. The bytes 41 00 00 become 41 00 00 00, which already ends
  // in one NUL, so a REG_SZ gets nothing more.
  if (data.size() % 2 != 0) data.push_back(0);
  for (auto present = TrailingNulUnits(data, nulUnits); present < nulUnits; ++present) {
    data.insert(data.end(), {0, 0});
  }
}

void PrepareForCaller(RegistryValue &value, DWORD flags) {
  // Expansion has to come first: it changes the type to REG_SZ, which the termination below and
  // the later type filter then go by.
  if (value.type == REG_EXPAND_SZ && (flags & RRF_NOEXPAND) == 0) {
    value.data = ExpandEnvironmentReferences(value.data);
    value.type = REG_SZ;
  }
  if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) Terminate(value.data, 1);
  if (value.type == REG_MULTI_SZ) Terminate(value.data, 2);
}

LSTATUS GetValue(HKEY handle, LPCWSTR subKey, LPCWSTR name, DWORD flags, LPDWORD type,
                 void *data, LPDWORD size) {
  if (data != nullptr && size == nullptr) return ERROR_INVALID_PARAMETER;
  if (const auto status = CheckFlags(flags); status != ERROR_SUCCESS) return status;
  const auto facts = platform::LoadMachineFacts();
  const auto parent = LookUpHandle(handle, facts);
  if (!parent) return ERROR_INVALID_HANDLE;
  // Without a sub-key the handle's own view and rights apply, and the view flags in flags have no
  // effect.
  KeyLocation key = *parent;
  if (subKey != nullptr) {
    if (const auto status = LocateSubKey(*parent, subKey, ViewFlagsOf(flags), key);
        status != ERROR_SUCCESS) {
      return status;
    }
    key.access = KEY_QUERY_VALUE;  // the sub-key is opened for reading only
  }
  if ((key.access & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  RegistryValue value;
  if (const auto status = ReadValue(key, name, facts, value); status != ERROR_SUCCESS) {
    return status;
  }
  PrepareForCaller(value, flags);
  // The filter sees the type after expansion, so a stored REG_EXPAND_SZ passes a filter for
  // RRF_RT_REG_SZ unless RRF_NOEXPAND is set.
  if (!TypeAccepted(value.type, flags)) return ERROR_UNSUPPORTED_TYPE;
  // The type is stored before the copy, so a caller whose buffer is too small learns it along with
  // the size needed.
  if (type != nullptr) *type = value.type;
  return CopyValueOut(value.data, data, size);
}

}  // namespace

LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags,
                     LPDWORD pdwType, void *pvData, LPDWORD pcbData) {
  // The size is kept from before the call, because CopyValueOut overwrites *pcbData with the size
  // needed. If 10 bytes are needed and the buffer has 4, clearing by the new number would write
  // past its end.
  const DWORD bufferSize = pcbData != nullptr ? *pcbData : 0;
  const auto status = Guarded(
      [&] { return GetValue(hkey, lpSubKey, lpValue, dwFlags, pdwType, pvData, pcbData); });
  // ERROR_MORE_DATA counts as a failure here too, so the flag also clears a buffer that was too
  // small.
  if (status != ERROR_SUCCESS && (dwFlags & RRF_ZEROONFAILURE) != 0 && pvData != nullptr &&
      pcbData != nullptr) {
    std::memset(pvData, 0, bufferSize);
  }
  return status;
}
