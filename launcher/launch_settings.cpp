#include "launcher/launch_settings.h"

#include "platform/read_file.h"

#include <optional>
#include <sstream>

namespace halvick {
namespace {

// Far above the size of the settings file.
constexpr std::size_t kMostSettingsBytes = 1024 * 1024;

constexpr const char kInstallKey[] = "BoolInstallCertificate=";
constexpr const char kInstallOff[] = "BoolInstallCertificate=0";
constexpr const char kRemoveOff[] = "BoolRemoveCertificate=0";

bool ReadLine(std::istream &in, std::string &line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

LaunchSettings ReadLaunchSettings(std::istream &in) {
  LaunchSettings settings;
  std::string line;
  while (ReadLine(in, line)) {
    if (line.find(kInstallKey) == std::string::npos) continue;
    if (line == kInstallOff) settings.install = false;
    if (ReadLine(in, line) && line == kRemoveOff) settings.remove = false;
    break;
  }
  return settings;
}

LaunchSettings ReadLaunchSettingsFile(const std::string &path) {
  std::optional<std::string> text;
  try {
    // A FIFO or a device in the file's place must not hold up the start of the session.
    text = platform::ReadRegularFile(path, kMostSettingsBytes);
  } catch (const platform::FileReadError &) {
    return {};  // read as a missing file
  }
  if (!text) return {};
  std::istringstream in(*text);
  return ReadLaunchSettings(in);
}

}  // namespace halvick
