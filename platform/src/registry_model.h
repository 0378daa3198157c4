// The keys and values of one hive file, as they are held between reading and writing it.
#pragma once

#include "platform/win_types.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace platform::detail {

struct RegistryValue {
  std::u16string name;  // as its first writer spelled it
  DWORD type = 0;
  std::vector<BYTE> data;
};

struct RegistryKey {
  std::u16string path;  // full path below the hive, components as first spelled
  std::vector<RegistryValue> values;

  const RegistryValue *FindValue(std::u16string_view name) const;
  // Replaces type and data of a value of that name (keeping its spelling) or adds one.
  void SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data);
  bool DeleteValue(std::u16string_view name);
};

// A key path: names separated by single backslashes, none empty; "" is the hive's root.
bool IsValidKeyPath(std::u16string_view path);

class RegistryHive {
 public:
  RegistryHive();

  const RegistryKey *FindKey(std::u16string_view path) const;
  RegistryKey *FindKey(std::u16string_view path);
  // Creates the key and the missing keys above it (path must be valid); false when it existed.
  bool CreateKey(std::u16string_view path);

  // By ASCII-folded path, so a key's ancestors come before it.
  const std::map<std::u16string, RegistryKey> &Keys() const { return keys_; }

 private:
  std::map<std::u16string, RegistryKey> keys_;
};

}  // namespace platform::detail
