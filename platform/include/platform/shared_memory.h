// Named shared memory in the manner of Windows' named file mappings. A name belongs to the
// system root: its POSIX object is "/velda-<hash of the root's real path>-<name>", so
// processes of different roots never meet, as different machines would not. Objects are
// readable and writable by their user only. Results are Win32 codes.
#pragma once

#include "platform/unique_fd.h"
#include "platform/win_error_codes.h"

#include <cstddef>
#include <optional>
#include <string>

namespace platform {

// Tells objects of one name apart: a name removed and created anew is another object.
struct SharedMemoryId {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const SharedMemoryId &other) const {
    return device == other.device && inode == other.inode;
  }
  bool operator!=(const SharedMemoryId &other) const { return !(*this == other); }
};

// An open mapping object, the counterpart of a mapping handle. The creator's close removes
// the name (Windows removes it with the last handle; here the creator owns it), so an
// open-only afterwards gives ERROR_FILE_NOT_FOUND; views already mapped stay valid.
class SharedMemory {
 public:
  SharedMemory() = default;
  SharedMemory(SharedMemory &&other) noexcept;
  SharedMemory &operator=(SharedMemory &&other) noexcept;
  SharedMemory(const SharedMemory &) = delete;
  SharedMemory &operator=(const SharedMemory &) = delete;
  ~SharedMemory() { Close(); }

  bool IsOpen() const { return static_cast<bool>(fd_); }
  // Nothing when not open. Stays unique while this object is open.
  std::optional<SharedMemoryId> Id() const;
  void Close();

 private:
  friend struct SharedMemoryAccess;
  UniqueFd fd_;
  std::string objectName_;  // set only for the creator, who removes it
};

// A mapped view; unmapped when destroyed.
class SharedMemoryView {
 public:
  SharedMemoryView() = default;
  SharedMemoryView(void *data, std::size_t size) : data_(data), size_(size) {}
  SharedMemoryView(SharedMemoryView &&other) noexcept;
  SharedMemoryView &operator=(SharedMemoryView &&other) noexcept;
  SharedMemoryView(const SharedMemoryView &) = delete;
  SharedMemoryView &operator=(const SharedMemoryView &) = delete;
  ~SharedMemoryView() { Unmap(); }

  void *Data() const { return data_; }
  std::size_t Size() const { return size_; }
  void Unmap();

 private:
  void *data_ = nullptr;
  std::size_t size_ = 0;
};

struct SharedMemoryOpen {
  DWORD error = ERROR_SUCCESS;
  SharedMemory memory;  // open exactly when error is 0
};

struct SharedMemoryMapping {
  DWORD error = ERROR_SUCCESS;
  SharedMemoryView view;  // mapped exactly when error is 0
};

// Creates the object with size bytes of zeros, readable and writable. ERROR_ALREADY_EXISTS
// when the name exists; ERROR_INVALID_NAME for an empty name, one with '/' or over 200
// bytes; ERROR_INVALID_PARAMETER for size 0.
SharedMemoryOpen CreateSharedMemory(const std::string &name, std::size_t size);
// Opens an existing object for reading and writing; ERROR_FILE_NOT_FOUND when absent.
SharedMemoryOpen OpenSharedMemory(const std::string &name);
// Maps the first bytes of the object for reading and writing (0: all of it);
// ERROR_INVALID_PARAMETER when the object is smaller or not open.
SharedMemoryMapping MapSharedMemory(const SharedMemory &memory, std::size_t bytes);
// Removes a name that its creator left behind (it was killed); ERROR_FILE_NOT_FOUND when
// there is none.
DWORD RemoveSharedMemory(const std::string &name);

}  // namespace platform
