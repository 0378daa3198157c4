// Looking for a secret in this process's own writable memory (heap, stacks, data), so that a
// test can show that no copy of it is left once its path is done.
//
// Needles are given with each byte shifted by `shift`, so that the test's own copy of the
// needle is never what the search finds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// False under the address sanitizer: its shadow memory is terabytes of writable mappings,
// too large to search. Tests skip their search then.
bool CanSearchMemory();

// Part of the address space: [begin, end). The default is all of it.
struct Range {
  std::uintptr_t begin = 0;
  std::uintptr_t end = UINTPTR_MAX;
};

// The stack of the calling thread.
Range ThisThreadsStack();

// Every place in a writable mapping inside `within` that holds the plain bytes, one line each
// (its address and the mapping's /proc/self/maps line), or an empty string. The buffer the
// search reads into lies outside every region it reads.
std::string FindInWritableMemory(const std::string &shiftedNeedle, unsigned char shift, Range within = {});

// The needle of a text as a wide string holds it (one wchar_t per character, as wxString
// stores it here), from the shifted bytes of its characters; shifted the same way.
std::string ShiftedWideNeedle(const std::string &shiftedNarrow, unsigned char shift);

// `length` random decimal digits, shifted: a secret of this run that nothing else can hold.
std::string FreshShiftedDigits(std::size_t length, unsigned char shift);

// While one lives, blocks given back through operator delete keep their bytes: the
// allocator's own bookkeeping would otherwise overwrite the start of a small freed block and
// hide a secret left in it unwiped. They are wiped and freed when it ends. One at a time;
// without effect under the address sanitizer, whose quarantine keeps freed blocks anyway.
class FreedMemoryKept {
 public:
  FreedMemoryKept();
  ~FreedMemoryKept();
  FreedMemoryKept(const FreedMemoryKept &) = delete;
  FreedMemoryKept &operator=(const FreedMemoryKept &) = delete;
};

}  // namespace testsupport
