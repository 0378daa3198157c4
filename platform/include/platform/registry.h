// The registry: a file-backed stand-in for the Win32 registry functions the suite calls.
//
// Hives and views live under $VELDA_SYSTEM_ROOT/registry/, one text file per hive and view.
// Names are case-insensitive, values keep the type and bytes written, every open reads the
// files afresh and every change is written atomically under a lock. Results are Win32 codes:
// ERROR_FILE_NOT_FOUND (2) for a missing key or value, ERROR_ACCESS_DENIED (5) when a key of
// HKEY_LOCAL_MACHINE is opened for writing (or written through a handle of RegOpenKeyW) while
// the system root says the user is no administrator.
//
// Views: without a WOW64 flag a key opens in the view of a 32-bit program, the suite's
// programs being 32-bit programs on Windows: on a 64-bit machine that is the 32-bit view.
// KEY_WOW64_64KEY / KEY_WOW64_32KEY choose a view; a 32-bit machine has only one view.
// A key opened below another handle without a flag stays in that handle's view.
//
// Files: "HKLM-64.reg", "HKLM-32.reg" (a 32-bit machine keeps its one view there) and
// "HKCU.reg". Each holds a section [Key\Path] per key and under it one line per value:
// "Name"=REG_SZ:30,00,31,00 (its type, then its exact bytes in hex). A file that cannot be
// read as a hive fails every call on that hive with ERROR_BADDB and is never overwritten; a
// write that cannot be completed gives ERROR_REGISTRY_IO_FAILED. A corrupt machine.conf gives
// ERROR_BADDB as well.
#pragma once

#include "platform/win_types.h"

struct RegistryKeyHandle;  // opaque
using HKEY = RegistryKeyHandle *;

// Predefined roots (the values of Windows, as handles).
extern const HKEY HKEY_CURRENT_USER;
extern const HKEY HKEY_LOCAL_MACHINE;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// RegGetValueW flags.
constexpr DWORD RRF_RT_REG_NONE = 0x00000001;
constexpr DWORD RRF_RT_REG_SZ = 0x00000002;
constexpr DWORD RRF_RT_REG_EXPAND_SZ = 0x00000004;
constexpr DWORD RRF_RT_REG_BINARY = 0x00000008;
constexpr DWORD RRF_RT_REG_DWORD = 0x00000010;
constexpr DWORD RRF_RT_REG_MULTI_SZ = 0x00000020;
constexpr DWORD RRF_RT_REG_QWORD = 0x00000040;
constexpr DWORD RRF_RT_ANY = 0x0000FFFF;
constexpr DWORD RRF_NOEXPAND = 0x10000000;
constexpr DWORD RRF_ZEROONFAILURE = 0x20000000;
constexpr DWORD RRF_SUBKEY_WOW6464KEY = 0x00010000;
constexpr DWORD RRF_SUBKEY_WOW6432KEY = 0x00020000;

// Handles are freed by RegCloseKey; a closed or unknown handle gives ERROR_INVALID_HANDLE.
// A null or empty sub-key opens a new handle to hKey's key. RegOpenKeyW grants the most the
// user may have: read only on HKEY_LOCAL_MACHINE for a non-administrator.
LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, HKEY *phkResult);
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                      HKEY *phkResult);
// Creates missing keys on the way. Only the outside world (velda-sim) creates keys. Creating
// needs KEY_CREATE_SUB_KEY on hKey, so under HKEY_LOCAL_MACHINE an administrator.
LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                        DWORD dwOptions, REGSAM samDesired, void *lpSecurityAttributes,
                        HKEY *phkResult, LPDWORD lpdwDisposition);
LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                       const BYTE *lpData, DWORD cbData);
// The bytes as stored (a string written without its NUL comes back without it).
LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                         LPBYTE lpData, LPDWORD lpcbData);
// Strings come back with their NUL (multi-strings with two), counted in the size; a type the
// RRF_RT_ flags do not name gives ERROR_UNSUPPORTED_TYPE. REG_EXPAND_SZ is expanded from the
// environment and reported as REG_SZ unless RRF_NOEXPAND is given.
LSTATUS RegGetValueW(HKEY hkey, LPCWSTR lpSubKey, LPCWSTR lpValue, DWORD dwFlags,
                     LPDWORD pdwType, void *pvData, LPDWORD pcbData);
LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
LSTATUS RegCloseKey(HKEY hKey);

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;  // the only option RegCreateKeyExW takes
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;
