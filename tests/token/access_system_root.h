// A fresh system root for one test: a new temporary folder in VELDA_SYSTEM_ROOT, removed
// (and the previous value restored) when the object goes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

class ScopedSystemRoot {
public:
  ScopedSystemRoot()
  {
    if (const char *previous = std::getenv("VELDA_SYSTEM_ROOT")) {
      m_previous = previous;
    }
    std::string pattern =
        (std::filesystem::temp_directory_path() / "token-access-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
      throw std::runtime_error("cannot create a temporary system root");
    }
    m_path = buffer.data();
    setenv("VELDA_SYSTEM_ROOT", m_path.c_str(), 1);
  }

  ~ScopedSystemRoot()
  {
    std::error_code ignored;  // a leftover temporary folder must not fail the test run
    std::filesystem::remove_all(m_path, ignored);
    if (m_previous) {
      setenv("VELDA_SYSTEM_ROOT", m_previous->c_str(), 1);
    } else {
      unsetenv("VELDA_SYSTEM_ROOT");
    }
  }

  ScopedSystemRoot(const ScopedSystemRoot &) = delete;
  ScopedSystemRoot &operator=(const ScopedSystemRoot &) = delete;

  const std::string &Path() const { return m_path; }
  std::string TraceLogPath() const
  {
    return m_path + "/Windows/Temp/GORMIK/tavlentestlog.txt";
  }

private:
  std::string m_path;
  std::optional<std::string> m_previous;
};
