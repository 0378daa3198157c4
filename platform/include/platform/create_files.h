// Creating and opening the files and folders the system writes (logs, journals, locks,
// the folders of the system root). A file is never opened through a link planted in its
// place, never waits on a FIFO, and must be a regular file; whatever is created gets
// exactly the mode asked for, whatever the process's umask.
#pragma once

#include "platform/unique_fd.h"

#include <sys/types.h>

#include <string>

namespace platform {

// Opens path for appending, creating it with mode when it is missing. Invalid, with errno
// set (ELOOP for a link, EINVAL for something other than a regular file), on a failure.
UniqueFd OpenForAppend(const std::string &path, mode_t mode);

// Opens path for reading and writing (a lock file), creating it with mode when missing.
UniqueFd OpenOrCreate(const std::string &path, mode_t mode);

// Creates path and each missing folder above it with mode; existing folders are left as
// they are. False, with errno set, on a failure.
bool MakeFolders(const std::string &path, mode_t mode);

// Opens the folder relative beneath base (relative has no leading '/'), creating each
// missing one with mode. base itself and the folders above it are looked up as a path
// lookup would; no folder beneath it may be a link (ELOOP). Invalid, with errno set, on a
// failure.
UniqueFd OpenFolderBeneath(const std::string &base, const std::string &relative, mode_t mode);

}  // namespace platform
