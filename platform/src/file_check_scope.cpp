#include "platform/file_check_scope.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The scopes open now, one entry per thread. A table rather than a thread_local keeps the
// libraries loaded with dlopen that link this code free of dynamic TLS.
struct OpenScope {
  std::thread::id thread;
  std::uint64_t id;
  unsigned depth;
};

struct ScopeTable {
  std::mutex mutex;
  std::vector<OpenScope> open;
  std::uint64_t lastId = 0;
  std::atomic<std::size_t> openCount{0};  // read without the mutex: none open, nothing to find

  std::vector<OpenScope>::iterator OfThisThread() {
    return std::find_if(open.begin(), open.end(),
                        [](const OpenScope &scope) { return scope.thread == std::this_thread::get_id(); });
  }
};

// Never destroyed: registry reads may still run in other objects' destructors at exit.
ScopeTable &Table() {
  static auto *table = new ScopeTable;
  return *table;
}

}  // namespace

FileCheckScope::FileCheckScope() {
  auto &table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto scope = table.OfThisThread();
  if (scope != table.open.end()) {
    ++scope->depth;
    return;
  }
  table.open.push_back({std::this_thread::get_id(), ++table.lastId, 1});
  table.openCount = table.open.size();
}

FileCheckScope::~FileCheckScope() {
  auto &table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto scope = table.OfThisThread();
  if (scope == table.open.end() || --scope->depth > 0) return;
  table.open.erase(scope);
  table.openCount = table.open.size();
}

std::uint64_t FileCheckScope::Current() {
  auto &table = Table();
  if (table.openCount == 0) return 0;
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto scope = table.OfThisThread();
  return scope == table.open.end() ? 0 : scope->id;
}

}  // namespace platform
