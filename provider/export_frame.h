// The trace frame every entry point writes to theExportLog: banner, "<name> - Entry", one
// line per argument, its messages, "<name> - Exit: " with the status, closing banner.
#pragma once

#include "platform/cng_key_storage.h"

#include <exception>
#include <new>
#include <string>
#include <utility>

namespace velstor {

class ExportFrame {
 public:
  // Writes the opening banner and "<exportName> - Entry". exportName is a literal: it is
  // kept, not copied.
  explicit ExportFrame(const char *exportName);
  // Writes the opening banner and the entry point's own first line.
  ExportFrame(const char *exportName, const char *entryLine);
  ExportFrame(const ExportFrame &) = delete;
  ExportFrame &operator=(const ExportFrame &) = delete;

  void Arg(const char *label, unsigned long long value);
  void Arg(const char *label, const void *pointer);
  void WideArg(const char *label, const WCHAR *text);
  void Line(const char *text);
  void Line(const std::string &text) { Line(text.c_str()); }
  // Writes the failure's one message line and returns its status.
  SECURITY_STATUS Fail(SECURITY_STATUS status, const char *message);

  // "<name> - Exit: 0x%08X" and the closing banner; returns the status.
  SECURITY_STATUS Finish(SECURITY_STATUS status);
  // The entry point's own last line and the closing banner.
  SECURITY_STATUS FinishWith(const char *exitLine, SECURITY_STATUS status);

 private:
  const char *name_;
  bool traced_;  // the export log's file or the debugger output takes lines
};

// Runs an entry point's checks and work between its argument lines and its exit line; an
// exception that escapes the work becomes a status and never reaches the caller.
template <class Work>
SECURITY_STATUS RunWork(ExportFrame &frame, Work &&work) {
  SECURITY_STATUS status = NTE_INTERNAL_ERROR;
  try {
    status = work();
  } catch (const std::bad_alloc &) {
    status = frame.Fail(NTE_NO_MEMORY, "NTE_NO_MEMORY: Not enough memory");
  } catch (const std::exception &) {
    status = frame.Fail(NTE_INTERNAL_ERROR, "NTE_INTERNAL_ERROR: An internal error occured");
  }
  return status;
}

template <class Work>
SECURITY_STATUS Complete(ExportFrame &frame, Work &&work) {
  return frame.Finish(RunWork(frame, std::forward<Work>(work)));
}

// For the exported C functions: nothing is thrown across the boundary.
template <class Call>
SECURITY_STATUS Guard(Call &&call) noexcept {
  try {
    return call();
  } catch (...) {
    return NTE_INTERNAL_ERROR;
  }
}

}  // namespace velstor
