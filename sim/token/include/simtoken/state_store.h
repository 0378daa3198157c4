// The state file "<root>/devices/state.json" shared by every process of one system root.
// Reads are cached and taken again only when the file changed (one stat per unchanged
// read); changes are read-modify-write under an exclusive lock on "<root>/devices/state.lock"
// and replace the file atomically (temp file, fsync, rename), so the file is never seen
// half-written and two processes changing it at once lose no update. The file is 0600.
#pragma once

#include "platform/file_stamp.h"
#include "simtoken/model.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace simtoken {

// A state file that is missing, unreadable, corrupt or cannot be written. what() names the
// path and the reason; it never holds PIN material (the file holds none).
class StateFileError : public std::runtime_error {
 public:
  StateFileError(const std::string &path, const std::string &reason);
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

class StateStore {
 public:
  // The store of a system root folder (the state file lies in its "devices" folder).
  explicit StateStore(std::string systemRoot);
  // The store of platform::SystemRoot().
  static StateStore ForSystemRoot();

  const std::string &FilePath() const { return filePath_; }
  bool Exists() const;

  // Writes a fresh state file (creating the folders); replaces an existing one only when
  // asked, else throws StateFileError.
  void Create(const DeviceState &initial, bool replaceExisting);

  // The current state: one stat when the file is unchanged since the last read, else a
  // read and parse. Throws StateFileError for a missing or corrupt file. The reference
  // stays valid until the next call on this store.
  const DeviceState &Read();

  // Runs change on the current state under the lock and writes the result; when change
  // throws, the file stays as it was and the exception goes on to the caller.
  void Update(const std::function<void(DeviceState &)> &change);
  // The same, but the file is written only when change returns true (it changed something).
  bool UpdateIf(const std::function<bool(DeviceState &)> &change);

  // Forgets the cached state, so the next Read reads the file.
  void Invalidate();

  // How many times the file has been read and parsed (for tests and the benchmark).
  std::uint64_t ParseCount() const { return parseCount_; }

  // Changes whenever the state that Read gives was read from the file again or written: two
  // reads with one version gave the same state. The generation in the state cannot tell, as
  // a file put in place from elsewhere may carry the same one. Never 0 once read.
  std::uint64_t Version() const { return version_; }

 private:
  using FileStamp = platform::FileStamp;

  std::string root_;
  std::string folder_;
  std::string filePath_;
  std::string lockPath_;
  DeviceState cached_;
  FileStamp cachedStamp_;
  bool haveCache_ = false;
  std::uint64_t parseCount_ = 0;
  std::uint64_t version_ = 0;

  DeviceState ParseFile(FileStamp *stamp);
  void WriteFile(DeviceState &state, const FileStamp &previous);
};

}  // namespace simtoken
