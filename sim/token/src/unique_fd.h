// A POSIX file descriptor that closes itself.
#pragma once

#include <unistd.h>

namespace simtoken {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd &) = delete;
  UniqueFd &operator=(const UniqueFd &) = delete;
  UniqueFd(UniqueFd &&other) noexcept : fd_(other.Release()) {}
  UniqueFd &operator=(UniqueFd &&other) noexcept
  {
    // Moving an object onto itself must not close its descriptor. Otherwise the old descriptor is
    // closed before the new one is taken over.
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor to the caller, who must then close it. The -1 left behind makes a later
  // Reset or destructor do nothing.
  int Release()
  {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset()
  {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace simtoken
