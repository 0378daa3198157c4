/*
 * Gives a test its own folder and points VELDA_SYSTEM_ROOT at it while the TempRoot lives; the
 * variable is process-wide, so two at once would clash.
 */
#include "temp_root.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace simtest {

std::string FileText(const std::string &path)
{
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TempRoot::TempRoot()
{
  std::string pattern = (std::filesystem::temp_directory_path() / "velda-sim-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("cannot create a temp folder");
  path_ = buffer.data();
  ::setenv("VELDA_SYSTEM_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot()
{
  // With an error_code, remove_all reports file system errors without throwing from the
  // destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  ::unsetenv("VELDA_SYSTEM_ROOT");
}

}  // namespace simtest
