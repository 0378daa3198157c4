// The Win32 base types and constants that the suite's Windows-shaped code uses.
#pragma once

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using LSTATUS = LONG;
using BOOL = int;
using WCHAR = char16_t;
using LPCWSTR = const WCHAR *;
using LPWSTR = WCHAR *;
using LPCSTR = const char *;
using REGSAM = DWORD;
using LPBYTE = BYTE *;
using LPDWORD = DWORD *;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_BADDB = 1009;                // a registry file cannot be read as one
constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;   // a registry file cannot be written
constexpr LONG ERROR_UNSUPPORTED_TYPE = 1630;
constexpr LONG ERROR_CANCELLED = 1223;
