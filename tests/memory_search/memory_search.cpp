#include "memory_search.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace memsearch {

std::vector<std::string> FindInWritableMemory(const std::vector<unsigned char> &masked, unsigned char mask,
                                              Range within)
{
  if (masked.empty()) return {"an empty needle"};
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (memory < 0) return {"/proc/self/mem cannot be read"};
  constexpr std::size_t kChunk = 1 << 20;
  void *scratch = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (scratch == MAP_FAILED) {
    ::close(memory);
    return {"no memory for the search"};
  }
  const auto scratchBegin = reinterpret_cast<std::uintptr_t>(scratch);
  const auto *bytes = static_cast<const unsigned char *>(scratch);
  std::vector<std::string> found;
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::uintptr_t begin = 0, end = 0;
    char perms[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, perms) != 3) continue;
    if (perms[0] != 'r' || perms[1] != 'w' || begin == scratchBegin) continue;
    begin = std::max(begin, within.begin);
    end = std::min(end, within.end);
    // Chunks overlap by the needle's length, so that a copy across a boundary is found.
    for (std::uintptr_t at = begin; at < end; at += kChunk - masked.size()) {
      const std::size_t want = std::min<std::size_t>(kChunk, end - at);
      const ssize_t got = ::pread(memory, scratch, want, static_cast<off_t>(at));
      if (got <= 0) break;  // a guard page or a mapping that just went away
      for (std::size_t i = 0; i + masked.size() <= static_cast<std::size_t>(got); ++i) {
        std::size_t k = 0;
        while (k < masked.size() && (bytes[i + k] ^ mask) == masked[k]) ++k;
        if (k == masked.size()) {
          char where[32];
          std::snprintf(where, sizeof where, "%lx", static_cast<unsigned long>(at + i));
          found.push_back(std::string(where) + " in " + line);
        }
      }
      if (static_cast<std::size_t>(got) < want || want < kChunk) break;
    }
  }
  std::memset(scratch, 0, kChunk);
  ::munmap(scratch, kChunk);
  ::close(memory);
  return found;
}

std::string Lines(const std::vector<std::string> &places)
{
  std::string text;
  for (const std::string &place : places) text += place + "\n";
  return text;
}

Range ThisThreadsStack()
{
  pthread_attr_t attributes;
  Range stack;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return stack;
  void *base = nullptr;
  std::size_t size = 0;
  if (::pthread_attr_getstack(&attributes, &base, &size) == 0) {
    stack.begin = reinterpret_cast<std::uintptr_t>(base);
    stack.end = stack.begin + size;
  }
  ::pthread_attr_destroy(&attributes);
  return stack;
}

}  // namespace memsearch
