/*
 * Reads the test mode's settings from a small text file under the system root. LoadTestMode takes
 * the file line by line and hands each value to ParseCode; an unknown key or a malformed number
 * throws with the file's path and the offending line. Nothing is cached, so each call sees the
 * file as it is then.
 */
#include "test_mode.h"

#include "platform/system_root.h"

#include <cerrno>
#include <fstream>
#include <stdexcept>

namespace quarnel {

std::string TestModeFile() { return platform::SystemRoot() + "/quarnel/test-mode.conf"; }
std::string ViewedFile() { return platform::SystemRoot() + "/quarnel/viewed.der"; }

namespace {

std::uint32_t ParseCode(const std::string &text, const std::string &line) {
  // At most ten digits, so std::stoull cannot overflow; 4294967296 still has ten and is caught by
  // the range check below.
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    throw std::runtime_error(TestModeFile() + ": not a code: " + line);
  const unsigned long long value = std::stoull(text);
  if (value > 0xFFFFFFFFull) throw std::runtime_error(TestModeFile() + ": not a code: " + line);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<TestMode> LoadTestMode() {
  std::ifstream file(TestModeFile());
  if (!file) {
    // Only a missing file means that test mode is off; a file that exists but cannot be opened is
    // an error.
    if (errno == ENOENT) return std::nullopt;
    throw std::runtime_error(TestModeFile() + ": cannot be read");
  }
  TestMode mode;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto equals = line.find('=');
    // Without a '=' the key is the whole line and the value is empty, so a bare "ready" is refused
    // by ParseCode. Blanks are not trimmed: "ready =5" is an unknown line.
    const std::string key = line.substr(0, equals);
    const std::string value = equals == std::string::npos ? std::string() : line.substr(equals + 1);
    if (key == "ready") {
      mode.ready = ParseCode(value, line);
    } else if (key == "result") {
      mode.result = ParseCode(value, line);
    } else {
      throw std::runtime_error(TestModeFile() + ": unknown line: " + line);
    }
  }
  return mode;
}

}  // namespace quarnel
