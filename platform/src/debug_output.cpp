#include "platform/debug_output.h"

#include "platform/create_files.h"
#include "platform/wide_text.h"
#include "platform/write_all.h"

#include <unistd.h>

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
};

// Never destroyed: texts may still come from other objects' destructors at exit.
DebugOutput &State() {
  static auto *state = new DebugOutput;
  return *state;
}

// Like a debugger's output window, each text is one line of the file.
void WriteToDefaultTarget(const std::string &text) {
  const char *target = std::getenv("VELDA_DEBUG_OUTPUT");
  if (target == nullptr || *target == '\0') return;
  std::string line = text;
  if (line.empty() || line.back() != '\n') line += '\n';
  if (std::strcmp(target, "-") == 0) {
    platform::WriteAll(STDERR_FILENO, line);
    return;
  }
  const platform::UniqueFd fd = platform::OpenForAppend(target, kOutputFileMode);
  if (fd) platform::WriteAll(fd.Get(), line);
}

void Emit(const std::string &text) {
  auto &state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  if (state.sink) {
    const auto sink = state.sink;  // the sink may replace itself while it runs
    sink(text);
  } else {
    WriteToDefaultTarget(text);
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
    Emit(platform::Utf16ToUtf8(text));
  } catch (const std::exception &) {
  }
}

namespace platform {

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  auto &state = State();
  std::lock_guard<std::recursive_mutex> lock(state.mutex);
  return std::exchange(state.sink, std::move(sink));
}

}  // namespace platform
