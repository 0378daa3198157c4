#include "token/test_log.h"

#include "platform/system_info.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <filesystem>
#include <system_error>

TestLog theTestLog;

namespace {

std::string LogFilePath()
{
  return platform::SystemWindowsDirectory() + "/Temp/GORMIK/tavlentestlog.txt";
}

}  // namespace

TestLog::TestLog() = default;

TestLog::~TestLog()
{
  if (m_stream.is_open()) {
    m_stream.close();
  }
}

void TestLog::SetEnabled(bool enabled)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (enabled) {
    // Resolved here, not at static construction, so the log follows the root in use.
    m_path = LogFilePath();
    std::error_code ignored;  // a folder that cannot be made just makes entries vanish
    std::filesystem::create_directories(std::filesystem::path(m_path).parent_path(), ignored);
  }
  m_enabled = enabled;
}

std::string TestLog::Path() const
{
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_path;
}

void TestLog::Write(const char *text, const char *value, bool newline)
{
  if (!m_enabled) {
    return;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Each entry is a complete open, append, flush and close, so the file is never held open.
  m_stream.open(m_path, std::ios::out | std::ios::app);
  if (!m_stream.is_open()) {
    m_stream.clear();
    return;
  }
  m_stream << (text ? text : "") << '\t' << (value ? value : "");
  if (newline) {
    m_stream << '\n';
  }
  m_stream.flush();
  m_stream.close();
  m_stream.clear();
}

void TestLog::Log(const char *text, bool newline)
{
  Write(text, " ", newline);
}

void TestLog::LogValue(const char *text, std::uint32_t value, bool hex, bool newline)
{
  if (!m_enabled) {
    return;
  }
  const wxString formatted =
      hex ? wxString::Format(wxGetTranslation("0x%08X"), static_cast<unsigned>(value))
          : wxString::Format(wxGetTranslation("%d"), static_cast<int>(value));
  Write(text, formatted.mb_str(wxConvLibc), newline);
}
