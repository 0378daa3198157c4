// Searching this process's own writable memory (heap, stacks, data) for a byte string,
// through /proc/self/mem, so that a test can show that no copy of a secret is left.
#pragma once

#include <string>

namespace memorysearch {

// The bytes looked for are given shifted by `shift` (each byte plus shift), so that the
// needle itself, kept in that form, is never found. Returns the first mapping (as its
// /proc/self/maps line) that holds the plain bytes, or an empty string.
std::string FindInWritableMemory(const std::string &shiftedNeedle, unsigned char shift);

// The address sanitizer reserves terabytes of shadow memory as writable mappings: a search
// through them would take hours, so such tests skip there and the normal build runs them.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSearchable = false;
#else
constexpr bool kSearchable = true;
#endif

}  // namespace memorysearch
