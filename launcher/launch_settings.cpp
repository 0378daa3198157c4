#include "launcher/launch_settings.h"

#include <fstream>

namespace halvick {
namespace {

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
  std::ifstream in(path);
  if (!in) return {};
  return ReadLaunchSettings(in);
}

}  // namespace halvick
