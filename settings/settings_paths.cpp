/*
 * Builds paths as text with forward slashes, from the platform's folders and the caller's strings;
 * no function here creates a folder or looks whether one exists.
 */
#include "settings/settings_paths.h"

#include "platform/file_names.h"
#include "platform/program_path.h"
#include "platform/system_info.h"

namespace settings {

std::string ConfigFolder() { return platform::SystemWindowsDirectory() + "/Temp/TAVLEN"; }

std::string LogFolderOf(const std::string &programFolder) {
  // "/opt/app/bin" gives "/opt/app"; a slash at the end counts as the last one, so "/opt/app/"
  // gives "/opt/app" too.
  const std::size_t lastSlash = programFolder.rfind('/');
  return lastSlash == std::string::npos ? std::string() : programFolder.substr(0, lastSlash);
}

std::string DefaultLogPath(const std::string &logFolder, const std::string &fileName) {
  return logFolder + "/Middleware/Logs/" + fileName;
}

std::string QuotedLauncherPath() {
  return "\"" + platform::ProgramFolder() + "/" +
         platform::NativeFileName("TAVLENLauncher.exe") + "\"";
}

}  // namespace settings
