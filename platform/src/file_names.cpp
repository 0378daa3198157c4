#include "platform/file_names.h"

#include "ascii_case.h"

namespace platform {
namespace {

bool HasEnding(std::string_view name, std::string_view ending) {
  return name.size() > ending.size() &&
         detail::EqualIgnoringAsciiCase(name.substr(name.size() - ending.size()), ending);
}

}  // namespace

std::string NativeFileName(std::string_view windowsName) {
  // Only the last component is a file name; a folder in front stays as it is.
  const auto slash = windowsName.rfind('/');
  const auto folder = slash == std::string_view::npos ? std::string_view{} : windowsName.substr(0, slash + 1);
  const auto name = windowsName.substr(folder.size());
  if (HasEnding(name, ".dll")) {
    return std::string(folder) + "lib" + std::string(name.substr(0, name.size() - 4)) + ".so";
  }
  if (HasEnding(name, ".exe")) return std::string(folder) + std::string(name.substr(0, name.size() - 4));
  return std::string(windowsName);
}

}  // namespace platform
