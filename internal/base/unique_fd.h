// A file descriptor with one owner, closed when the owner goes away, so that no path out of a
// function leaks it.
#pragma once

#include <unistd.h>

#include <utility>

namespace vxu {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other)
      Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }

  // Gives the descriptor up without closing it, for a caller that closes it itself (to see the
  // error of the close) or hands it to an owner of another kind.
  int Release() { return std::exchange(fd_, -1); }

  // Closes the descriptor now for a caller that must see the close's own failure (a file's last
  // write error may show only there): what close(2) returns, -1 with errno set (EBADF when
  // nothing is held). The owner holds nothing afterwards.
  int Close() { return ::close(Release()); }

  // Closes the descriptor held (if any) and takes `fd` instead.
  void Reset(int fd = -1) {
    if (fd_ >= 0)
      ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace vxu
