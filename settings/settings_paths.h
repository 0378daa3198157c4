// Where the store keeps its file and what its path defaults are derived from.
#pragma once

#include <string>

namespace settings {

constexpr const char *kConfigFileName = "TAVLEN.CFG";

// <Windows directory>/Temp/TAVLEN
std::string ConfigFolder();

// The folder the default log paths live under: the parent of the given program folder
// (the text before its last '/'; empty when it has none).
std::string LogFolderOf(const std::string &programFolder);

// <log folder>/Middleware/Logs/<file name>: where a log goes unless it is configured.
std::string DefaultLogPath(const std::string &logFolder, const std::string &fileName);

// The launcher's full path in double quotes, as the start-up entry holds it: a folder
// with blanks must not let the shell start another program.
std::string QuotedLauncherPath();

}  // namespace settings
