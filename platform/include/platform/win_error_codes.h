// Win32 error codes beyond the base set of win_types.h, for process starts and named
// shared memory, and the one mapping of errno values onto them.
#pragma once

#include "platform/win_types.h"

constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_GEN_FAILURE = 31;
constexpr LONG ERROR_INVALID_NAME = 123;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;

namespace platform {

// ENOENT 2, ENOTDIR 3, EACCES/EPERM 5, ENOMEM 8, EINVAL 87, ENAMETOOLONG 123, EEXIST 183,
// ENOEXEC 193; anything else ERROR_GEN_FAILURE.
DWORD Win32ErrorFromErrno(int error);

}  // namespace platform
