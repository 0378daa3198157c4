// Searching this process's own writable memory (heap, stacks, data) for a byte string,
// through /proc/self/mem, so that a test can show that no copy of a secret is left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace memsearch {

// Part of the address space: [begin, end). The default is all of it.
struct Range {
  std::uintptr_t begin = 0;
  std::uintptr_t end = UINTPTR_MAX;
};

// The bytes looked for are given masked (each byte XOR `mask`), so that the needle itself,
// kept in that form, is never found. Returns every place in a writable mapping inside
// `within` that holds the plain bytes, as its address and the mapping's /proc/self/maps
// line; empty when there is none. The buffer the search reads into lies outside every
// region it reads.
std::vector<std::string> FindInWritableMemory(const std::vector<unsigned char> &masked, unsigned char mask,
                                              Range within = {});

// The places above one a line, for a failure message.
std::string Lines(const std::vector<std::string> &places);

// The stack of the calling thread.
Range ThisThreadsStack();

}  // namespace memsearch

// The address sanitizer reserves terabytes of shadow memory as writable mappings: a search
// through them would take hours. The normal build runs these searches.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_MEMORY_SEARCH_UNDER_THE_SANITIZER() \
  GTEST_SKIP() << "the sanitizer's shadow memory is too large to search"
#else
#define SKIP_MEMORY_SEARCH_UNDER_THE_SANITIZER() (void)0
#endif
