// One look at each file per call. While a scope lives on a thread, the files the registry
// stand-in and the machine facts read are checked for a change once: later reads on that
// thread take the version the first read found, until the outermost scope ends. An entry
// point that reads the registry several times opens one, so that it pays one stat per file
// and sees one consistent version; a change another process makes meanwhile is seen by its
// next call. What the thread itself writes through the stand-in is seen at once.
#pragma once

#include <cstdint>

namespace platform {

class FileCheckScope {
 public:
  FileCheckScope();
  ~FileCheckScope();
  FileCheckScope(const FileCheckScope &) = delete;
  FileCheckScope &operator=(const FileCheckScope &) = delete;

  // The outermost scope of this thread, unique in the process; 0 outside any scope.
  static std::uint64_t Current();
};

}  // namespace platform
