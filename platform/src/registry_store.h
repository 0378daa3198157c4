// Where the hives live and how they are read and changed: every read takes the file as it is
// now (parsed again only when it changed); every change is read-modify-write under the
// registry's lock, replaced atomically.
#pragma once

#include "platform/system_root.h"
#include "registry_model.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::detail {

enum class HiveId { LocalMachine, CurrentUser };
enum class View { Bits32, Bits64 };

struct HiveFile {
  std::string folder;  // the registry folder, which also holds the lock file
  std::string path;
  std::string title;  // the first line of the file, for the person who reads it
};

HiveFile HiveFileOf(HiveId hive, View view, const MachineFacts &facts);

// The hive as its file holds it now, shared with the other callers that read this version;
// a missing file is an empty hive. Throws RegistryFileCorrupt or std::system_error.
std::shared_ptr<const RegistryHive> LoadHive(const HiveFile &file);

// Applies change to the hive as it is on disk and writes it back when change succeeds; a
// file that cannot be read as a hive is left untouched (the exception propagates).
LSTATUS ModifyHive(const HiveFile &file, const std::function<LSTATUS(RegistryHive &)> &change);

}  // namespace platform::detail
