// The trace log of TAVLEN: one line per step (text, TAB, value), appended to
// "tavlentestlog.txt" in the GORMIK folder under the Windows directory's Temp folder.
// It is disabled from construction on and nothing in the program enables it, so every
// call returns at once; tests switch it on with SetEnabled.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class TestLog {
public:
  TestLog();
  ~TestLog();
  TestLog(const TestLog &) = delete;
  TestLog &operator=(const TestLog &) = delete;

  // Writes text, a TAB and value, and a line end when newline is true.
  void Write(const char *text, const char *value, bool newline);
  // Write with the value " ".
  void Log(const char *text, bool newline);
  // Write with value formatted as "%d" (signed) or, when hex, as "0x%08X".
  void LogValue(const char *text, std::uint32_t value, bool hex, bool newline);

  // Enabling resolves the file's path from the current system root and creates its folder.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_enabled; }
  // Full path of the log file; empty until the log was first enabled.
  std::string Path() const;

private:
  mutable std::mutex m_mutex;  // serialises entries: the path is shared
  std::string m_path;
  std::atomic<bool> m_enabled{false};
};

extern TestLog theTestLog;
