#include "platform/debug_output.h"

#include "platform/create_files.h"
#include "platform/wide_text.h"
#include "platform/write_all.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>

namespace {

constexpr mode_t kOutputFileMode = 0644;

struct DebugOutput {
  // Recursive, so that a sink may itself write debug output without a deadlock.
  std::recursive_mutex mutex;
  platform::DebugOutputSink sink;
  // Whether sink is set, readable without the lock: with no sink and no file named, a text
  // goes nowhere and takes no lock.
  std::atomic<bool> hasSink{false};
};

// Never destroyed: texts may still come from other objects' destructors at exit.
DebugOutput &State() {
  static auto *state = new DebugOutput;
  return *state;
}

const char *DefaultTarget() {
  const char *target = std::getenv("VELDA_DEBUG_OUTPUT");
  return target == nullptr || *target == '\0' ? nullptr : target;
}

// Like a debugger's output window, each text is one line of the file.
void WriteToDefaultTarget(const char *target, const char *text) {
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  if (std::strcmp(target, "-") == 0) {
    platform::WriteAll(STDERR_FILENO, line);
    return;
  }
  const platform::UniqueFd fd = platform::OpenForAppend(target, kOutputFileMode);
  if (fd) platform::WriteAll(fd.Get(), line);
}

void Emit(const char *text) {
  auto &state = State();
  if (!state.hasSink.load() && DefaultTarget() == nullptr) return;
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (state.sink) {
    const auto sink = state.sink;  // the sink may replace itself while it runs
    sink(text);
  } else if (const char *target = DefaultTarget()) {
    WriteToDefaultTarget(target, text);
  }
}

}  // namespace

// Debug output reports no failure to its caller, as on Windows, and must never throw into
// code that only meant to trace: a text that cannot be delivered is dropped.
void OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  try {
    Emit(text);
  } catch (const std::exception &) {
  }
}

void OutputDebugStringW(LPCWSTR text) {
  if (text == nullptr) return;
  try {
    Emit(platform::Utf16ToUtf8(text).c_str());
  } catch (const std::exception &) {
  }
}

namespace platform {

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  auto &state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  state.hasSink = static_cast<bool>(sink);
  return std::exchange(state.sink, std::move(sink));
}

bool DebugOutputListened() { return State().hasSink.load() || DefaultTarget() != nullptr; }

}  // namespace platform
