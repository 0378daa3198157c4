#include "memory_scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace testsupport {
namespace {

struct Mapping {
  unsigned long start = 0;
  unsigned long end = 0;
  std::string line;
};

std::vector<Mapping> WritableMappings()
{
  std::vector<Mapping> mappings;
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    Mapping mapping;
    char permissions[5] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %4s", &mapping.start, &mapping.end, permissions) != 3)
      continue;
    if (permissions[0] != 'r' || permissions[1] != 'w') continue;
    mapping.line = line;
    mappings.push_back(mapping);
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

std::string FindInWritableMemory(const std::string &shiftedNeedle, unsigned char shift)
{
  const int memory = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (memory < 0) return "cannot open /proc/self/mem";
  const std::vector<Mapping> mappings = WritableMappings();
  constexpr std::size_t kChunk = 1 << 20;
  // Chunks overlap by the needle's length, so that a copy across a boundary is found.
  std::vector<unsigned char> buffer(kChunk + shiftedNeedle.size());
  std::string found;
  for (const Mapping &mapping : mappings) {
    for (unsigned long at = mapping.start; at < mapping.end && found.empty(); at += kChunk) {
      const std::size_t wanted = std::min<unsigned long>(buffer.size(), mapping.end - at);
      const ssize_t got = ::pread(memory, buffer.data(), wanted, static_cast<off_t>(at));
      if (got <= 0) break;  // a guard page or a mapping that just went away
      const std::size_t size = static_cast<std::size_t>(got);
      for (std::size_t i = 0; i + shiftedNeedle.size() <= size; ++i) {
        if (Matches(buffer.data() + i, shiftedNeedle, shift)) {
          found = mapping.line;
          break;
        }
      }
    }
    if (!found.empty()) break;
  }
  std::fill(buffer.begin(), buffer.end(), 0);
  ::close(memory);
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
