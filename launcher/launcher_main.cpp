// halvick: starts the certificate-propagation program from its own folder, hidden, unless
// TAVLEN's configuration file switched certificate installation off. It has no window: a
// failure is told through a message box and the run ends with 0 all the same.
#include "launcher/launch_settings.h"

#include "platform/file_names.h"
#include "platform/message_box.h"
#include "platform/module_file_name.h"
#include "platform/process_start.h"
#include "platform/system_info.h"

#include <exception>
#include <string>
#include <vector>

namespace {

constexpr unsigned kPathBuffer = 260;
constexpr const char kConfigFile[] = "/Temp/TAVLEN/TAVLEN.CFG";
constexpr const char kProgramFile[] = "Ondrel.exe";
constexpr const char kKeepOnUnplug[] = "NREMOVE";
constexpr const char kCaption[] = "halvick Error";

halvick::LaunchSettings ReadSettings() {
  char windows[kPathBuffer] = {};
  const unsigned length = GetSystemWindowsDirectoryA(windows, kPathBuffer);
  // Without a Windows directory there is no file to read: both settings stay on.
  if (length == 0 || length >= kPathBuffer) return {};
  return halvick::ReadLaunchSettingsFile(std::string(windows, length) + kConfigFile);
}

void Launch() {
  const halvick::LaunchSettings settings = ReadSettings();
  if (!settings.install) return;

  char own[kPathBuffer] = {};
  unsigned error = 0;
  const unsigned length = platform::GetOwnModuleFileNameA(own, kPathBuffer, &error);
  if (error == platform::kErrorInsufficientBuffer) {
    platform::MessageBoxA("Unable to launch application. Buffer too small.", kCaption);
    return;
  }
  if (length == 0) {
    platform::MessageBoxA("The specified file was not found.", kCaption);
    return;
  }
  std::string program(own, length);
  program = program.substr(0, program.rfind('/') + 1) + platform::NativeFileName(kProgramFile);
  std::vector<std::string> arguments;
  if (!settings.remove) arguments.emplace_back(kKeepOnUnplug);

  // An argument vector, never a shell: the folder's characters cannot change the command.
  platform::ProcessStart start = platform::StartHiddenProcess(program, arguments);
  if (start.error != ERROR_SUCCESS) {
    platform::MessageBoxA("The specified file was not found.", kCaption);
  }
  // The started program is not waited for; it runs on after the launcher has ended.
}

}  // namespace

int main() {
  try {
    Launch();
  } catch (const std::exception &error) {
    platform::MessageBoxA(error.what(), kCaption);
  }
  return 0;
}
