// Reads the values that the settings application writes, in every view of the machine,
// as "view:name" -> text ("32:CSPLOG" -> "00000001"; a 32-bit machine's one view is "0").
#pragma once

#include <map>
#include <string>

namespace settingsapplytest {

using RegistryDump = std::map<std::string, std::string>;

// The keys that the maker's setup creates (the SDK key and the Run key).
void CreateMakerKeys(bool is64Bit);
RegistryDump ReadValues(bool is64Bit);
// What `after` holds that `before` does not, or holds differently.
RegistryDump Changes(const RegistryDump &before, const RegistryDump &after);

}  // namespace settingsapplytest
