// Atomic replacement of a file: a temporary file beside it is written, flushed to disk and
// renamed over it, so that a reader sees either the old or the new content. The temporary
// file is created exclusively and never through a link, and removed again when a step fails.
// Its name ("<file>.<pid>.<8 hex digits>") says which process wrote it: a writer killed in
// the middle leaves it behind, and the next replacement of the same file removes the
// temporary files of writers that are gone.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The steps in the order they run.
enum class ReplaceStep {
  OpenFolder,  // only ReplaceFile opens the folder
  CreateTemporary,
  SetMode,
  Write,
  Flush,
  Close,
  Rename,
  FlushFolder,  // the file was replaced; only the rename may not have reached the disk
};

struct ReplaceFailure {
  ReplaceStep step;
  int error;                  // the errno of the failed step
  // The temporary file's name in the folder (for CreateTemporary the name tried last);
  // empty for OpenFolder and FlushFolder.
  std::string temporaryName;
  bool FileReplaced() const { return step == ReplaceStep::FlushFolder; }
};

// Runs on the written temporary file (its descriptor and its name in the folder) before it
// is flushed and renamed. May throw; the temporary file is then removed and the exception
// goes on to the caller.
using PrepareTemporary = std::function<void(int fd, const std::string &temporaryName)>;

// Replaces fileName in the folder open as folderFd (renameat, so the folder's path is never
// looked up again) with a file of exactly this mode holding content. Nothing on success.
std::optional<ReplaceFailure> ReplaceFileAt(int folderFd, const std::string &fileName,
                                            std::string_view content, mode_t mode,
                                            const PrepareTemporary &prepare = {});

// The same for a path; its folder is opened following links, as a path lookup would.
std::optional<ReplaceFailure> ReplaceFile(const std::string &path, std::string_view content,
                                          mode_t mode, const PrepareTemporary &prepare = {});

// Test seam: the call that flushes the temporary file and the folder to disk (fsync unless
// a test sets another). Returns the one it replaces.
using FlushCall = int (*)(int fd);
FlushCall SetFlushCallForTests(FlushCall flush);

}  // namespace platform
