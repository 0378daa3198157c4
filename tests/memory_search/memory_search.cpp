#include "memory_search.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace memorysearch {
namespace {

// A block that a secret's copy sat in may be taken back by the allocator and handed out
// again: the search itself allocates only large buffers, which never come from the small
// blocks such copies live in, so it overwrites none of them before it reads them.
constexpr std::size_t kMapsBytes = 4 << 20;
constexpr std::size_t kMaxMappings = 1 << 16;

struct Mapping {
  unsigned long start = 0;
  unsigned long end = 0;
  std::size_t lineAt = 0;   // where its line begins in the maps text
  std::size_t lineLength = 0;
};

// /proc/self/maps read whole into `text`; the writable mappings it lists.
std::vector<Mapping> WritableMappings(std::vector<char> &text)
{
  std::vector<Mapping> mappings;
  mappings.reserve(kMaxMappings);
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return mappings;
  std::size_t size = 0;
  for (ssize_t got; size + 1 < text.size() &&
                    (got = ::read(maps, text.data() + size, text.size() - 1 - size)) > 0;) {
    size += static_cast<std::size_t>(got);
  }
  ::close(maps);
  text[size] = '\0';
  for (std::size_t at = 0; at < size && mappings.size() < kMaxMappings;) {
    const char *line = text.data() + at;
    const char *newline = static_cast<const char *>(std::memchr(line, '\n', size - at));
    const std::size_t length = newline ? static_cast<std::size_t>(newline - line) : size - at;
    Mapping mapping;
    char permissions[5] = {};
    if (std::sscanf(line, "%lx-%lx %4s", &mapping.start, &mapping.end, permissions) == 3 &&
        permissions[0] == 'r' && permissions[1] == 'w') {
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

std::string FindInWritableMemory(const std::string &shiftedNeedle, unsigned char shift)
{
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (memory < 0) return "cannot open /proc/self/mem";
  std::vector<char> text(kMapsBytes);
  const std::vector<Mapping> mappings = WritableMappings(text);
  constexpr std::size_t kChunk = 1 << 20;
  // Chunks overlap by the needle's length, so that a copy across a boundary is found.
  std::vector<unsigned char> buffer(kChunk + shiftedNeedle.size());
  const Mapping *found = nullptr;
  for (const Mapping &mapping : mappings) {
    for (unsigned long at = mapping.start; at < mapping.end && found == nullptr; at += kChunk) {
      const std::size_t wanted =
          std::min<unsigned long>(buffer.size(), mapping.end - at);
      const ssize_t got = ::pread(memory, buffer.data(), wanted, static_cast<off_t>(at));
      if (got <= 0) break;  // a guard page or a mapping that just went away
      const std::size_t size = static_cast<std::size_t>(got);
      for (std::size_t i = 0; i + shiftedNeedle.size() <= size; ++i) {
        if (Matches(buffer.data() + i, shiftedNeedle, shift)) {
          found = &mapping;
          break;
        }
      }
    }
    if (found != nullptr) break;
  }
  std::fill(buffer.begin(), buffer.end(), 0);
  ::close(memory);
  if (found == nullptr) return std::string();
  return std::string(text.data() + found->lineAt, found->lineLength);
}

}  // namespace memorysearch
