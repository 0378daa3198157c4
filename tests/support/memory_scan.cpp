#include "memory_scan.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

// A block that a secret's copy sat in may be handed out again: the search allocates only
// large buffers before it has read everything, which never come from the small blocks such
// copies live in, so it overwrites none of them before it reads them.
constexpr std::size_t kMapsBytes = 4 << 20;
constexpr std::size_t kMostMappings = 1 << 16;
constexpr std::size_t kMostPlaces = 1 << 10;

struct Mapping {
  std::uintptr_t start = 0;
  std::uintptr_t end = 0;
  std::size_t lineAt = 0;  // where its line begins in the maps text
  std::size_t lineLength = 0;
};

struct Place {
  std::uintptr_t address = 0;
  std::size_t mapping = 0;
};

// /proc/self/maps read whole into `text`; the writable mappings it lists.
std::vector<Mapping> WritableMappings(std::vector<char> &text)
{
  std::vector<Mapping> mappings;
  mappings.reserve(kMostMappings);
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return mappings;
  std::size_t size = 0;
  for (ssize_t got; size + 1 < text.size() &&
                    (got = ::read(maps, text.data() + size, text.size() - 1 - size)) > 0;) {
    size += static_cast<std::size_t>(got);
  }
  ::close(maps);
  text[size] = '\0';
  for (std::size_t at = 0; at < size && mappings.size() < kMostMappings;) {
    const char *line = text.data() + at;
    const char *newline = static_cast<const char *>(std::memchr(line, '\n', size - at));
    const std::size_t length = newline ? static_cast<std::size_t>(newline - line) : size - at;
    Mapping mapping;
    unsigned long start = 0, end = 0;
    char permissions[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &start, &end, permissions) == 3 && permissions[0] == 'r' &&
        permissions[1] == 'w') {
      mapping.start = start;
      mapping.end = end;
      mapping.lineAt = at;
      mapping.lineLength = length;
      mappings.push_back(mapping);
    }
    at += length + 1;
  }
  return mappings;
}

bool Matches(const unsigned char *at, const std::string &shiftedNeedle, unsigned char shift)
{
  for (std::size_t i = 0; i < shiftedNeedle.size(); ++i) {
    if (static_cast<unsigned char>(at[i] + shift) != static_cast<unsigned char>(shiftedNeedle[i]))
      return false;
  }
  return true;
}

}  // namespace

bool CanSearchMemory()
{
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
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

std::string FindInWritableMemory(const std::string &shiftedNeedle, unsigned char shift, Range within)
{
  if (shiftedNeedle.empty()) return "an empty needle";
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (memory < 0) return "cannot open /proc/self/mem";
  constexpr std::size_t kChunk = 1 << 20;
  // A mapping of its own, which the search leaves out: reading the heap into a heap buffer
  // would find what the last chunk left in it.
  void *scratch = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (scratch == MAP_FAILED) {
    ::close(memory);
    return "no memory for the search";
  }
  const auto scratchBegin = reinterpret_cast<std::uintptr_t>(scratch);
  const auto *bytes = static_cast<const unsigned char *>(scratch);
  std::vector<char> maps(kMapsBytes);
  const std::vector<Mapping> mappings = WritableMappings(maps);
  std::vector<Place> places;
  places.reserve(kMostPlaces);
  for (std::size_t m = 0; m < mappings.size(); ++m) {
    if (mappings[m].start == scratchBegin) continue;
    const std::uintptr_t begin = std::max(mappings[m].start, within.begin);
    const std::uintptr_t end = std::min(mappings[m].end, within.end);
    // Chunks overlap by the needle's length, so that a copy across a boundary is found.
    for (std::uintptr_t at = begin; at < end; at += kChunk - shiftedNeedle.size()) {
      const std::size_t wanted = std::min<std::size_t>(kChunk, end - at);
      const ssize_t got = ::pread(memory, scratch, wanted, static_cast<off_t>(at));
      if (got <= 0) break;  // a guard page or a mapping that just went away
      for (std::size_t i = 0; i + shiftedNeedle.size() <= static_cast<std::size_t>(got); ++i) {
        if (Matches(bytes + i, shiftedNeedle, shift) && places.size() < kMostPlaces)
          places.push_back({at + i, m});
      }
      if (static_cast<std::size_t>(got) < wanted || wanted < kChunk) break;
    }
  }
  std::memset(scratch, 0, kChunk);
  ::munmap(scratch, kChunk);
  ::close(memory);
  std::string found;
  for (const Place &place : places) {
    char where[32];
    std::snprintf(where, sizeof where, "%lx in ", static_cast<unsigned long>(place.address));
    found += where + std::string(maps.data() + mappings[place.mapping].lineAt, mappings[place.mapping].lineLength) + "\n";
  }
  return found;
}

std::string ShiftedWideNeedle(const std::string &shiftedNarrow, unsigned char shift)
{
  std::string wide;
  for (const char c : shiftedNarrow) {
    const wchar_t unit = static_cast<unsigned char>(static_cast<unsigned char>(c) - shift);
    const auto *bytes = reinterpret_cast<const unsigned char *>(&unit);
    for (std::size_t i = 0; i < sizeof unit; ++i) wide.push_back(static_cast<char>(bytes[i] + shift));
  }
  return wide;
}

std::string FreshShiftedDigits(std::size_t length, unsigned char shift)
{
  std::vector<unsigned char> random(length);
  if (RAND_bytes(random.data(), static_cast<int>(random.size())) != 1)
    throw std::runtime_error("no random bytes for a test secret");
  std::string shifted;
  for (const unsigned char byte : random) shifted.push_back(static_cast<char>('0' + byte % 10 + shift));
  OPENSSL_cleanse(random.data(), random.size());
  return shifted;
}

}  // namespace testsupport
