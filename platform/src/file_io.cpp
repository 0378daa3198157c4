/*
 * Puts exceptions on top of the platform's file reading and replacing: a failed replacement
 * becomes a std::system_error that tells which step failed and on which file.
 */
#include "file_io.h"

#include "path_parts.h"
#include "platform/read_file.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace platform::detail {
namespace {

// Meant to be read by people and tools.
constexpr mode_t kSharedFileMode = 0644;

// Cutting the name off the end keeps the folder part as the caller wrote it: a/b.txt has 7
// characters and its name 5, so a/ remains and the temporary name is put after it.
std::string WhatFailed(const std::string &path, const ReplaceFailure &failure) {
  // Beside path, in the form path was given.
  const std::string temporary = path.substr(0, path.size() - NameOf(path).size()) +
                                failure.temporaryName;
  switch (failure.step) {
    case ReplaceStep::OpenFolder:
    case ReplaceStep::CreateTemporary: return "cannot create a temporary file for " + path;
    case ReplaceStep::SetMode: return "cannot set the mode of " + temporary;
    case ReplaceStep::Write: return "cannot write " + temporary;
    case ReplaceStep::Flush: return "cannot flush " + temporary;
    case ReplaceStep::Close: return "cannot close " + temporary;
    case ReplaceStep::Rename: return "cannot replace " + path;
    case ReplaceStep::FlushFolder: return "cannot flush the folder " + FolderOf(path);
  }
  // Reached only for a step value without a case of its own.
  return "cannot replace " + path;
}

}  // namespace

std::optional<std::string> ReadFileIfExists(const std::string &path, std::size_t maxBytes) {
  return ReadRegularFile(path, maxBytes);
}

void ReplaceFileAtomically(const std::string &path, std::string_view content) {
  const auto failure = ReplaceFile(path, content, kSharedFileMode);
  if (failure) {
    // The step's error number becomes the exception's code, so callers can compare it with
    // std::errc values.
    throw std::system_error(failure->error, std::generic_category(), WhatFailed(path, *failure));
  }
}

}  // namespace platform::detail
