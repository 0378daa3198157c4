// The parsed form of files, kept per path and shared by the threads of a process. A call
// that finds a file with the stamp it had when it was last read gets the kept form after
// one stat, without reading; any other change (another process's write, an atomic
// replacement, the file removed) is read at that call.
//
// A file changed in place within one tick of the file system's clock keeps its stamp, so a
// version is trusted only once its times are older than that tick (the racy case git
// knows): until then every call reads the file again, and parses it again only when the
// text differs.
//
// Inside a FileCheckScope a file is looked at once: the scope's later calls on the same thread
// get the version its first call found, without a stat.
#pragma once

#include "platform/file_stamp.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::detail {

class FileSnapshotCache {
 public:
  using Parser = std::function<std::shared_ptr<const void>(const std::string &text)>;

  // maxBytes: the largest file read (ReadFileIfExists).
  FileSnapshotCache(std::size_t capacity, std::size_t maxBytes)
      : capacity_(capacity), maxBytes_(maxBytes) {}

  // The parsed content of path as it is now; nullptr when the file does not exist. Throws
  // what reading the file or the parser throws, and keeps nothing then.
  std::shared_ptr<const void> Get(const std::string &path, const Parser &parse);

  // The next Get of path on this thread looks at the file again, in a scope as well: called
  // after this process wrote the file.
  void ForgetCheck(const std::string &path);

  // How many times a text was parsed (for tests and the benchmark).
  std::uint64_t ParseCount() const;

 private:
  struct Entry {
    std::string path;
    FileStamp stamp;
    bool settled = false;
    std::string text;
    std::shared_ptr<const void> parsed;
    std::uint64_t lastUse = 0;
    std::uint64_t checkedInScope = 0;  // the FileCheckScope that last found it current
  };

  Entry *Find(const std::string &path);  // with mutex_ held
  void Keep(Entry entry);                // with mutex_ held

  const std::size_t capacity_;
  const std::size_t maxBytes_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
  std::uint64_t uses_ = 0;
  std::uint64_t parses_ = 0;
};

// The same for one parsed type; parse gets the text and the path (for its error messages).
template <typename Parsed>
class ParsedFileCache {
 public:
  using Parser = std::function<Parsed(const std::string &text, const std::string &path)>;

  ParsedFileCache(Parser parse, std::size_t capacity, std::size_t maxBytes)
      : parse_(std::move(parse)), snapshots_(capacity, maxBytes) {}

  std::shared_ptr<const Parsed> Get(const std::string &path) {
    return std::static_pointer_cast<const Parsed>(
        snapshots_.Get(path, [&](const std::string &text) -> std::shared_ptr<const void> {
          return std::make_shared<const Parsed>(parse_(text, path));
        }));
  }

  void ForgetCheck(const std::string &path) { snapshots_.ForgetCheck(path); }
  std::uint64_t ParseCount() const { return snapshots_.ParseCount(); }

 private:
  Parser parse_;
  FileSnapshotCache snapshots_;
};

// Forgets the check of path when it goes out of scope: put before a write of the file.
template <typename Parsed>
class ForgottenCheck {
 public:
  ForgottenCheck(ParsedFileCache<Parsed> &cache, std::string path) : cache_(cache), path_(std::move(path)) {}
  ~ForgottenCheck() { cache_.ForgetCheck(path_); }
  ForgottenCheck(const ForgottenCheck &) = delete;
  ForgottenCheck &operator=(const ForgottenCheck &) = delete;

 private:
  ParsedFileCache<Parsed> &cache_;
  std::string path_;
};

}  // namespace platform::detail
