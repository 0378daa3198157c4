// The configuration file on disk: its preparation, its reading and its atomic replacement.
//
// The folder is opened once, without following a link, and every later access goes through
// that handle: a link or a file planted in the folder's place afterwards is never written
// through. The file itself is only ever read without following a link and replaced by
// renaming a fresh temporary file over it, so a planted link is replaced, never followed.
// Folder and files are created without access for other users.
#pragma once

#include "platform/unique_fd.h"

#include <optional>
#include <string>
#include <string_view>

namespace settings {

enum class PrepareResult {
  NotReady,  // the folder or the file is missing, a link, of the wrong kind, larger than
             // 1 MiB, or not read/write
  Existing,  // the file was there and opens for reading and writing
  Created,   // the file has just been created, empty
};

class ConfigFile {
 public:
  // No folder beneath trustedBase (the system root) may be a link; without one, only the
  // folder itself.
  ConfigFile(std::string folder, std::string fileName, std::string trustedBase = {});

  // Creates the missing folders (0700) and the missing file (0600, never over an existing
  // one) and checks that the file opens for reading and writing.
  PrepareResult Prepare();

  // The whole file (at most 1 MiB); nullopt when it is not a regular file, is larger or
  // cannot be read.
  std::optional<std::string> ReadAll() const;

  // Writes the contents to a new temporary file in the folder and renames it over the file.
  // False, with the file unchanged, when any step fails.
  bool Replace(std::string_view contents) const;

 private:
  platform::UniqueFd OpenFolder() const;

  std::string m_folder;
  std::string m_fileName;
  std::string m_trustedBase;
  platform::UniqueFd m_folderFd;
};

}  // namespace settings
