#include "platform/file_check_scope.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<std::uint64_t> lastScope{0};

struct ThreadScope {
  std::uint64_t id = 0;
  unsigned depth = 0;
};

thread_local ThreadScope threadScope;

}  // namespace

FileCheckScope::FileCheckScope() {
  if (threadScope.depth++ == 0) threadScope.id = ++lastScope;
}

FileCheckScope::~FileCheckScope() {
  if (--threadScope.depth == 0) threadScope.id = 0;
}

std::uint64_t FileCheckScope::Current() { return threadScope.id; }

}  // namespace platform
