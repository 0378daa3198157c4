// Open key handles: what each stands for, and the table that tells open handles from others.
#pragma once

#include "platform/registry.h"
#include "platform/system_root.h"
#include "registry_store.h"

#include <optional>
#include <string>

namespace platform::detail {

// What a handle remembers; the key itself is looked up in the file at each use.
struct KeyLocation {
  HiveId hive = HiveId::LocalMachine;
  View view = View::Bits32;
  std::u16string path;
  REGSAM access = 0;  // the rights granted, without the view flags
};

// The most a user gets: everything, except HKEY_LOCAL_MACHINE for a non-administrator.
REGSAM MaximumAccess(HiveId hive, const MachineFacts &facts);

HKEY AddHandle(KeyLocation location);
// A copy of what an open handle or a predefined root stands for; nothing for anything else.
std::optional<KeyLocation> LookUpHandle(HKEY handle, const MachineFacts &facts);
// Closes an open handle; false for anything else (the predefined roots are never freed).
bool RemoveHandle(HKEY handle);
bool IsPredefinedRoot(HKEY handle);

}  // namespace platform::detail

struct RegistryKeyHandle {
  platform::detail::KeyLocation location;
};
