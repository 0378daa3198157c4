// Small helpers for the registry tests: keys that close themselves, UTF-16 byte strings and
// one-call reads.
#pragma once

#include "system_root_fixture.h"

#include "platform/registry.h"

#include <memory>
#include <string_view>

// Wraps the raw registry calls so that a test cannot forget a handle or a size. CreateKey and
// OpenKey put the new handle in a ScopedKey, whose deleter closes it even when a failed assertion
// leaves the test early. The reads return status, type and bytes together.
struct KeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using ScopedKey = std::unique_ptr<RegistryKeyHandle, KeyCloser>;

// The low byte goes first and no NUL is added: u"1" gives 31 00.
inline std::vector<BYTE> Utf16Bytes(std::u16string_view text) {
  std::vector<BYTE> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(BYTE(unit & 0xFF));
    bytes.push_back(BYTE(unit >> 8));
  }
  return bytes;
}

inline LSTATUS CreateKey(HKEY parent, const char16_t *path, ScopedKey &key,
                         REGSAM access = KEY_ALL_ACCESS, DWORD *disposition = nullptr) {
  HKEY raw = nullptr;
  const auto status = RegCreateKeyExW(parent, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access,
                                      nullptr, &raw, disposition);
  // Done after the call, so a key that was already held closes only once the new one has been
  // requested.
  key.reset(raw);
  return status;
}

inline ScopedKey CreatedKey(HKEY parent, const char16_t *path, REGSAM access = KEY_ALL_ACCESS) {
  ScopedKey key;
  // ASSERT_EQ cannot be used in a function that returns a value, so a failure is recorded and the
  // test goes on.
  EXPECT_EQ(CreateKey(parent, path, key, access), ERROR_SUCCESS);
  return key;
}

inline LSTATUS OpenKey(HKEY parent, const char16_t *path, REGSAM access, ScopedKey &key) {
  HKEY raw = nullptr;
  const auto status = RegOpenKeyExW(parent, path, 0, access, &raw);
  key.reset(raw);
  return status;
}

inline LSTATUS SetValue(HKEY key, const char16_t *name, DWORD type, const std::vector<BYTE> &data) {
  return RegSetValueExW(key, name, 0, type, data.data(), DWORD(data.size()));
}

struct ReadResult {
  LSTATUS status = ERROR_SUCCESS;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// RegQueryValueExW twice: once for the size, once for the bytes.
inline ReadResult QueryValue(HKEY key, const char16_t *name) {
  ReadResult result;
  DWORD size = 0;
  result.status = RegQueryValueExW(key, name, nullptr, &result.type, nullptr, &size);
  if (result.status != ERROR_SUCCESS) return result;
  result.data.resize(size);
  result.status = RegQueryValueExW(key, name, nullptr, &result.type, result.data.data(), &size);
  // The value may change between the two calls: a shorter one is cut to its real size here, while
  // a longer one shows in the status.
  result.data.resize(size);
  return result;
}

// RegGetValueW twice, the same way.
inline ReadResult GetValue(HKEY key, const char16_t *subKey, const char16_t *name, DWORD flags) {
  ReadResult result;
  DWORD size = 0;
  result.status = RegGetValueW(key, subKey, name, flags, &result.type, nullptr, &size);
  if (result.status != ERROR_SUCCESS) return result;
  result.data.resize(size);
  result.status = RegGetValueW(key, subKey, name, flags, &result.type, result.data.data(), &size);
  result.data.resize(size);
  return result;
}
