// The Windows cryptography primitives' algorithm provider, as far as the suite needs it: an
// algorithm handle for "RSA" that a key storage provider opens once and keeps. The stand-in
// only hands out and takes back handles; it does no cryptography.
#pragma once

#include "platform/cng_key_storage.h"

constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_NOT_FOUND = CngStatus(0xC0000225);

constexpr WCHAR BCRYPT_RSA_ALGORITHM[] = u"RSA";

// STATUS_SUCCESS and a handle in *phAlgorithm; STATUS_INVALID_PARAMETER for a null output,
// algorithm or non-zero flags, STATUS_NOT_FOUND for an algorithm other than "RSA" or an
// implementation name (only the default implementation exists).
NTSTATUS BCryptOpenAlgorithmProvider(BCRYPT_ALG_HANDLE *phAlgorithm, LPCWSTR pszAlgId,
                                     LPCWSTR pszImplementation, ULONG dwFlags);
// STATUS_INVALID_HANDLE for a handle that is not open.
NTSTATUS BCryptCloseAlgorithmProvider(BCRYPT_ALG_HANDLE hAlgorithm, ULONG dwFlags);

namespace platform {

// Test seam: the next `count` opens fail with `status` (0 removes the failure).
void FailAlgorithmProviderOpens(NTSTATUS status, unsigned count);
// Handles open now, for tests.
unsigned OpenAlgorithmProviders();

}  // namespace platform
