/*
 * Keeps a hive as one flat map from ASCII-folded full path to key, so a lookup folds the path once
 * instead of descending level by level. Each key holds its values in a vector, searched in order
 * without regard to ASCII case. The folded path serves only for comparing; the spelling to show or
 * write back lives in the key's own path and in each value's name.
 */
#include "registry_model.h"

#include "ascii_case.h"

#include <algorithm>

namespace platform::detail {
namespace {

template <typename Values>
auto FindByName(Values &values, std::u16string_view name) {
  return std::find_if(values.begin(), values.end(), [name](const RegistryValue &value) {
    return EqualIgnoringAsciiCase<char16_t>(value.name, name);
  });
}

}  // namespace

const RegistryValue *RegistryKey::FindValue(std::u16string_view name) const {
  const auto found = FindByName(values, name);
  // Points into the vector, so adding or deleting a value of this key can leave it dangling.
  return found == values.end() ? nullptr : &*found;
}

void RegistryKey::SetValue(std::u16string_view name, DWORD type, std::vector<BYTE> data) {
  const auto found = FindByName(values, name);
  if (found == values.end()) {
    values.push_back({std::u16string(name), type, std::move(data)});
    return;
  }
  found->type = type;
  found->data = std::move(data);
}

bool RegistryKey::DeleteValue(std::u16string_view name) {
  const auto found = FindByName(values, name);
  if (found == values.end()) return false;
  values.erase(found);
  return true;
}

bool IsValidKeyPath(std::u16string_view path) {
  if (path.empty()) return true;
  // A backslash at either end or two in a row are the ways a path can hold an empty name.
  if (path.front() == u'\\' || path.back() == u'\\') return false;
  return path.find(u"\\\\") == std::u16string_view::npos;
}

// The root must exist from the start, because CreateKey's loop does nothing for an empty path.
RegistryHive::RegistryHive() { keys_.emplace(std::u16string(), RegistryKey{}); }

const RegistryKey *RegistryHive::FindKey(std::u16string_view path) const {
  const auto found = keys_.find(FoldedAscii(path));
  return found == keys_.end() ? nullptr : &found->second;
}

RegistryKey *RegistryHive::FindKey(std::u16string_view path) {
  const auto found = keys_.find(FoldedAscii(path));
  return found == keys_.end() ? nullptr : &found->second;
}

bool RegistryHive::CreateKey(std::u16string_view path) {
  bool created = false;
  std::u16string spelled;  // the path so far, as the existing keys spell it
  // With "Software" present, "SOFTWARE\New" first finds that entry and takes over its spelling,
  // then adds "Software\New".
  for (std::size_t start = 0; start < path.size();) {
    auto end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) end = path.size();
    if (!spelled.empty()) spelled += u'\\';
    spelled += path.substr(start, end - start);
    const auto [entry, inserted] = keys_.try_emplace(FoldedAscii<char16_t>(spelled));
    if (inserted) entry->second.path = spelled;
    spelled = entry->second.path;
    // Overwritten in each round, so the result speaks for the last name alone and not for parents
    // made on the way.
    created = inserted;
    start = end + 1;
  }
  return created;
}

}  // namespace platform::detail
