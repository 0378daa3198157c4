/*
 * Takes readings of a fixed set of machine registry values, so that a test can compare two of them
 * and see what a save wrote. A 64-bit machine has two registry views, each reached through its own
 * access flag; creating and reading both loop over the list that ViewsOf gives. CreateMakerKeys
 * comes first, since values that cannot be read are left out without an error.
 */
#include "registry_reader.h"

#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/wide_text.h"

namespace settingsapplytest {

namespace {

const char16_t kSdkKey[] = u"Software\\Tarvonic Ltd.\\VELDA SDK";
const char16_t kRunKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char *const kSdkValues[] = {"PINCACHE", "CSPLOG", "PKCLOG", "KSPLOG",
                                  "CSPDIR",   "PKCDIR", "KSPDIR"};

struct View {
  const char *name;
  REGSAM flag;
};

std::vector<View> ViewsOf(bool is64Bit) {
  if (!is64Bit) return {{"0", 0}};
  return {{"32", KEY_WOW64_32KEY}, {"64", KEY_WOW64_64KEY}};
}

// A missing key or value adds no entry, so one that appears later counts as a change.
void ReadInto(RegistryDump &dump, const char16_t *subKey, const char *valueName, const View &view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_QUERY_VALUE | view.flag, &key) != ERROR_SUCCESS) {
    return;
  }
  std::vector<BYTE> bytes(4096);
  DWORD size = static_cast<DWORD>(bytes.size());
  DWORD type = REG_NONE;
  const std::u16string name = platform::Utf8ToUtf16(valueName);
  const LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &type, bytes.data(), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return;
  // The size counts bytes, and registry text may be stored with or without its final zero.
  std::u16string text(reinterpret_cast<const char16_t *>(bytes.data()), size / sizeof(char16_t));
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  // Any type but REG_SZ is written into the text, so a right value of the wrong type still fails.
  dump[std::string(view.name) + ":" + valueName] =
      (type == REG_SZ ? "" : "type " + std::to_string(type) + " ") + platform::Utf16ToUtf8(text);
}

void CreateKey(const char16_t *subKey, REGSAM view) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS | view,
                            nullptr, &key, &disposition),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

}  // namespace

void CreateMakerKeys(bool is64Bit) {
  for (const View &view : ViewsOf(is64Bit)) {
    CreateKey(kSdkKey, view.flag);
    CreateKey(kRunKey, view.flag);
  }
}

RegistryDump ReadValues(bool is64Bit) {
  RegistryDump dump;
  for (const View &view : ViewsOf(is64Bit)) {
    for (const char *name : kSdkValues) ReadInto(dump, kSdkKey, name, view);
    ReadInto(dump, kRunKey, "BREVIL", view);
  }
  return dump;
}

// Goes through the later reading alone, so a value that was deleted is not reported.
RegistryDump Changes(const RegistryDump &before, const RegistryDump &after) {
  RegistryDump changes;
  for (const auto &[name, value] : after) {
    const auto found = before.find(name);
    if (found == before.end() || found->second != value) changes[name] = value;
  }
  return changes;
}

}  // namespace settingsapplytest
