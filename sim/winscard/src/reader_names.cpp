/*
 * Builds the list of reader names that the service hands out. The device state is read again at
 * each call, and the foreign names follow those of the devices.
 */
#include "reader_names.h"

#include "platform/system_root.h"
#include "platform/wide_text.h"
#include "simtoken/state_store.h"

namespace winscardsim {
namespace {

std::string WithoutTrailingBlanks(std::string name)
{
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

}  // namespace

std::vector<std::u16string> KnownReaders(const std::vector<std::u16string> &foreign)
{
  std::vector<std::u16string> names;
  simtoken::StateStore store(platform::SystemRoot());
  if (store.Exists()) {
    for (const simtoken::Reader &reader : store.Read().readers) {
      std::string name = WithoutTrailingBlanks(reader.description);
      // An empty name would put two NULs in a row, which ends a multi-string early and hides the
      // readers after it.
      if (!name.empty()) names.push_back(platform::Utf8ToUtf16(name));
    }
  }
  names.insert(names.end(), foreign.begin(), foreign.end());
  return names;
}

std::u16string ToMultiString(const std::vector<std::u16string> &names)
{
  std::u16string list;
  // The names "A" and "BC" give six characters: A, NUL, B, C, NUL, NUL.
  for (const std::u16string &name : names) {
    list += name;
    list += u'\0';
  }
  list += u'\0';
  return list;
}

}  // namespace winscardsim
