#include "token/test_log.h"

#include "platform/create_files.h"
#include "platform/system_info.h"
#include "platform/write_all.h"

#include <wx/intl.h>
#include <wx/string.h>

#include <string>

TestLog theTestLog;

namespace {

constexpr mode_t kFolderMode = 0755;
constexpr mode_t kFileMode = 0644;

std::string LogFilePath()
{
  return platform::SystemWindowsDirectory() + "/Temp/GORMIK/tavlentestlog.txt";
}

}  // namespace

TestLog::TestLog() = default;

TestLog::~TestLog() = default;

void TestLog::SetEnabled(bool enabled)
{
  std::lock_guard<std::mutex> lock(m_mutex);
  if (enabled) {
    // Resolved here, not at static construction, so the log follows the root in use.
    m_path = LogFilePath();
    // A folder that cannot be made just makes entries vanish.
    platform::MakeFolders(m_path.substr(0, m_path.rfind('/')), kFolderMode);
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
  // Each entry is a complete open, append and close, so the file is never held open; one
  // write per entry keeps entries of other processes out of it.
  const platform::UniqueFd file = platform::OpenForAppend(m_path, kFileMode);
  if (!file) {
    return;
  }
  std::string entry = std::string(text ? text : "") + '\t' + (value ? value : "");
  if (newline) {
    entry += '\n';
  }
  platform::WriteAll(file.Get(), entry);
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
