/*
 * Offers named POSIX shared memory with Win32 error codes. Creating, opening and removing all
 * build the object's name from the caller's name and a hash of the canonical system root, so
 * processes meet at one object when they share a root. A SharedMemory holds the descriptor and,
 * for the creator, the name that Close unlinks. MapSharedMemory turns it into a SharedMemoryView,
 * whose mapping no longer depends on the descriptor.
 */
#include "platform/shared_memory.h"

#include "root_identity.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <utility>

namespace platform {
namespace {

// ObjectName puts 24 characters in front, so an object name has at most 224, within the 255 that
// Linux allows.
constexpr std::size_t kLongestName = 200;
constexpr mode_t kUserOnly = 0600;

// Part of a name that separate processes must agree on, so the result has to be the same in each
// of them; std::hash does not promise that.
std::uint64_t Fnv1a(const std::string &text) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// ObjectName supplies the leading slash; POSIX leaves the meaning of further slashes to the
// system.
bool IsValidName(const std::string &name) {
  return !name.empty() && name.size() <= kLongestName && name.find('/') == std::string::npos;
}

// Empty when the system root is unknown.
std::string ObjectName(const std::string &name) {
  std::string root;
  try {
    root = detail::CanonicalSystemRoot();
  } catch (const std::exception &) {
    // The empty name makes the callers answer ERROR_INVALID_NAME instead of letting the exception
    // out.
    return {};
  }
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(Fnv1a(root)));
  return "/velda-" + std::string(hash) + "-" + name;
}

}  // namespace

// Gives the free functions below access to the descriptor and name inside a SharedMemory. An empty
// objectNameToRemove marks a user of an existing object, whose Close must leave the name in place.
struct SharedMemoryAccess {
  static SharedMemoryOpen Opened(int fd, std::string objectNameToRemove) {
    SharedMemoryOpen result;
    result.memory.fd_.Reset(fd);
    result.memory.objectName_ = std::move(objectNameToRemove);
    return result;
  }
  static int Fd(const SharedMemory &memory) { return memory.fd_.Get(); }
};

// A moved-from string may keep its text, so the name is explicitly emptied; otherwise the source's
// Close would unlink the object it gave away.
SharedMemory::SharedMemory(SharedMemory &&other) noexcept
    : fd_(std::move(other.fd_)), objectName_(std::exchange(other.objectName_, {})) {}

SharedMemory &SharedMemory::operator=(SharedMemory &&other) noexcept {
  if (this != &other) {
    // Gives up the object held so far, unlinking it if this one created it, before its name is
    // overwritten.
    Close();
    fd_ = std::move(other.fd_);
    objectName_ = std::exchange(other.objectName_, {});
  }
  return *this;
}

// Device and inode identify the object itself, so two handles opened on it separately yield equal
// ids.
std::optional<SharedMemoryId> SharedMemory::Id() const {
  struct stat status {};
  if (!IsOpen() || ::fstat(fd_.Get(), &status) != 0) return std::nullopt;
  return SharedMemoryId{static_cast<unsigned long long>(status.st_dev),
                        static_cast<unsigned long long>(status.st_ino)};
}

void SharedMemory::Close() {
  // Only the name goes away; open descriptors and mappings keep the memory alive. Clearing the
  // name keeps a second Close from unlinking a newer object of that name.
  if (!objectName_.empty()) ::shm_unlink(objectName_.c_str());
  objectName_.clear();
  fd_.Reset();
}

SharedMemoryView::SharedMemoryView(SharedMemoryView &&other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMemoryView &SharedMemoryView::operator=(SharedMemoryView &&other) noexcept {
  if (this != &other) {
    Unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SharedMemoryView::Unmap() {
  // Needs the exact size that was mapped, so data_ and size_ are moved and reset together.
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

SharedMemoryOpen CreateSharedMemory(const std::string &name, std::size_t size) {
  SharedMemoryOpen result;
  const auto objectName = IsValidName(name) ? ObjectName(name) : std::string();
  if (objectName.empty()) {
    result.error = ERROR_INVALID_NAME;
    return result;
  }
  if (size == 0) {
    result.error = ERROR_INVALID_PARAMETER;
    return result;
  }
  // O_EXCL makes the call fail when the name exists, so the creator never adopts, resizes or later
  // unlinks another's object.
  UniqueFd fd(::shm_open(objectName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kUserOnly));
  if (!fd) {
    result.error = Win32ErrorFromErrno(errno);
    return result;
  }
  if (::ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) {
    // Taken before shm_unlink, which may change errno. The unlink frees the name for another
    // attempt.
    result.error = Win32ErrorFromErrno(errno);
    ::shm_unlink(objectName.c_str());
    return result;
  }
  // Release hands the descriptor over; otherwise fd would close it on return.
  return SharedMemoryAccess::Opened(fd.Release(), objectName);
}

SharedMemoryOpen OpenSharedMemory(const std::string &name) {
  SharedMemoryOpen result;
  const auto objectName = IsValidName(name) ? ObjectName(name) : std::string();
  if (objectName.empty()) {
    result.error = ERROR_INVALID_NAME;
    return result;
  }
  const int fd = ::shm_open(objectName.c_str(), O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    result.error = Win32ErrorFromErrno(errno);
    return result;
  }
  return SharedMemoryAccess::Opened(fd, {});
}

SharedMemoryMapping MapSharedMemory(const SharedMemory &memory, std::size_t bytes) {
  SharedMemoryMapping result;
  struct stat status {};
  if (!memory.IsOpen() || ::fstat(SharedMemoryAccess::Fd(memory), &status) != 0) {
    result.error = ERROR_INVALID_PARAMETER;
    return result;
  }
  const auto available = static_cast<std::size_t>(status.st_size);
  // Touching a page beyond the object's end would raise SIGBUS, so such a view is refused.
  if (bytes == 0) bytes = available;
  // For an object of 4096 bytes, 0 maps all 4096 and 4097 is refused. An object opened between its
  // creator's shm_open and ftruncate still has size 0 and is refused too.
  if (bytes == 0 || bytes > available) {
    result.error = ERROR_INVALID_PARAMETER;
    return result;
  }
  void *data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, SharedMemoryAccess::Fd(memory), 0);
  if (data == MAP_FAILED) {
    result.error = Win32ErrorFromErrno(errno);
    return result;
  }
  result.view = SharedMemoryView(data, bytes);
  return result;
}

// Works by name without a handle; whoever has the object open or mapped keeps it, but it can no
// longer be opened by that name.
DWORD RemoveSharedMemory(const std::string &name) {
  const auto objectName = IsValidName(name) ? ObjectName(name) : std::string();
  if (objectName.empty()) return ERROR_INVALID_NAME;
  return ::shm_unlink(objectName.c_str()) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

}  // namespace platform
