#include "internal/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vxu {
namespace {

Error systemError(std::string_view what, const std::string& path, int err) {
  return Errorf("{} {}: {}", what, path, std::strerror(err));
}

// Closes the descriptor on every way out of the reader.
class ClosingFd {
 public:
  explicit ClosingFd(int fd) : fd_(fd) {}
  ClosingFd(const ClosingFd&) = delete;
  ClosingFd& operator=(const ClosingFd&) = delete;
  ~ClosingFd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, std::size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer before the type is checked.
  const int raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (raw < 0)
    return Fail(systemError("open", path, errno));
  const ClosingFd fd(raw);

  struct stat status {};
  if (::fstat(fd.get(), &status) != 0)
    return Fail(systemError("stat", path, errno));
  if (S_ISDIR(status.st_mode))
    return Fail(systemError("read", path, EISDIR));
  if (!S_ISREG(status.st_mode))
    return Fail(Errorf("read {}: not a regular file", path));
  if (static_cast<std::size_t>(status.st_size) > maxBytes)
    return Fail(Errorf("read {}: file is larger than {} bytes", path, maxBytes));

  // The size is only a hint: the file may grow while it is read, so the limit is checked again on
  // what is actually read.
  std::string content;
  content.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (content.size() > maxBytes)
        return Fail(Errorf("read {}: file is larger than {} bytes", path, maxBytes));
      content.resize(std::min(content.size() * 2, maxBytes + 1));
    }
    const ssize_t got = ::read(fd.get(), content.data() + used, content.size() - used);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return Fail(systemError("read", path, errno));
    }
    if (got == 0)
      break;
    used += static_cast<std::size_t>(got);
  }
  if (used > maxBytes)
    return Fail(Errorf("read {}: file is larger than {} bytes", path, maxBytes));
  content.resize(used);
  return content;
}

}  // namespace vxu
