// The provider's trace log. Every line goes to the debugger output; while the registry
// switches the log on (KSPLOG not "00000000", KSPDIR readable, both in the 64-bit view), it
// is also appended to the file KSPDIR names. A log decides once, when it is built.
#pragma once

#include "platform/win_types.h"

#include <cstddef>
#include <mutex>
#include <string>

namespace velstor {

class DebugClass {
 public:
  // With withStartLine the "LOG START" line is written to the file once.
  explicit DebugClass(bool withStartLine = false);
  DebugClass(const DebugClass &) = delete;
  DebugClass &operator=(const DebugClass &) = delete;

  void Log(const char *text);
  void Log(const std::string &text) { Log(text.c_str()); }
  void LogHex(const char *label, DWORD value);
  // Always through theExportLog, whichever log it is called on.
  void LogValue(const char *label, DWORD value);
  // Always through theInternalLog, whichever log it is called on.
  void LogInt(const char *label, int value);
  // At most kMaxLoggedBytes bytes as "%02X "; "NULL" without bytes or with a count of 0.
  void LogBytes(const char *label, const BYTE *bytes, std::size_t count);
  // The text converted to the log's narrow form, at most kMaxWideStringBytes bytes; "NULL"
  // for a missing text.
  void LogWideString(const char *label, const WCHAR *text);

  bool Enabled() const { return enabled_ != 0; }
  // Whether a line written now reaches the file or the debugger output; a composed line
  // that reaches neither is not built.
  bool Wanted() const;

  static constexpr std::size_t kMaxLoggedBytes = 500;
  static constexpr std::size_t kMaxWideStringBytes = 511;

 private:
  void AppendToFile(const std::string &bytes);

  DWORD enabled_ = 0;
  std::string filePath_;
  std::mutex writeMutex_;  // one open, write and close at a time
};

// Hex of the low 32 bits, the form of every number and pointer in the trace.
std::string Hex32(unsigned long long value);
// A wide text in the log's narrow form (UTF-8), cut to at most maxBytes bytes without
// splitting a character; "NULL" for a missing text.
std::string NarrowForLog(const WCHAR *text, std::size_t maxBytes = DebugClass::kMaxWideStringBytes);

}  // namespace velstor
