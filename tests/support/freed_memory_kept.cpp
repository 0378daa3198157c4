// The replacement operator delete behind FreedMemoryKept. Linked into every program that
// uses the library; it only hands blocks to free() while no FreedMemoryKept lives.
#include "memory_scan.h"

#include <malloc.h>
#include <string.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

namespace testsupport {
namespace {

#if !defined(__SANITIZE_ADDRESS__)

// Plain storage only: this runs inside operator delete, also before main and after exit.
std::atomic<bool> g_keeping{false};
std::mutex g_keptMutex;
std::array<void *, 1 << 16> g_kept;
std::size_t g_keptCount = 0;

void Release(void *block) noexcept
{
  if (block == nullptr) return;
  if (g_keeping.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_keptMutex);
    if (g_keptCount < g_kept.size()) {
      g_kept[g_keptCount++] = block;
      return;
    }
  }
  std::free(block);
}

#endif

}  // namespace

FreedMemoryKept::FreedMemoryKept()
{
#if !defined(__SANITIZE_ADDRESS__)
  if (g_keeping.exchange(true)) throw std::logic_error("freed memory is already being kept");
#endif
}

FreedMemoryKept::~FreedMemoryKept()
{
#if !defined(__SANITIZE_ADDRESS__)
  std::lock_guard<std::mutex> lock(g_keptMutex);
  g_keeping.store(false, std::memory_order_release);
  for (std::size_t i = 0; i < g_keptCount; ++i) {
    explicit_bzero(g_kept[i], malloc_usable_size(g_kept[i]));
    std::free(g_kept[i]);
  }
  g_keptCount = 0;
#endif
}

}  // namespace testsupport

#if !defined(__SANITIZE_ADDRESS__)
// The standard operator new takes its blocks from malloc, so free() is their right end.
void operator delete(void *block) noexcept { testsupport::Release(block); }
void operator delete[](void *block) noexcept { testsupport::Release(block); }
void operator delete(void *block, std::size_t) noexcept { testsupport::Release(block); }
void operator delete[](void *block, std::size_t) noexcept { testsupport::Release(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { testsupport::Release(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { testsupport::Release(block); }
#endif
