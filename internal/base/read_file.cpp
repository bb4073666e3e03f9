#include "internal/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vxu {
namespace {

Error systemError(int err) {
  return Error(std::strerror(err));
}

Error tooLarge(size_t maxBytes) {
  return Errorf("larger than {} bytes", maxBytes);
}

Result<std::string> readAll(int fd, size_t expected, size_t maxBytes) {
  std::string content;
  content.reserve(std::min(expected, maxBytes) + 1);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got == 0)
      return content;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return Fail(systemError(errno));
    }
    // The file may grow while it is read; the limit holds for what is read, not what was stat'ed.
    if (content.size() + size_t(got) > maxBytes)
      return Fail(tooLarge(maxBytes));
    content.append(buffer, size_t(got));
  }
}

}  // namespace

Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes) {
  // Checked before opening: opening a FIFO blocks until a writer comes, and opening a device can
  // have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Fail(systemError(errno));
  if (!S_ISREG(st.st_mode))
    return Fail(Error("not a regular file"));
  // O_NONBLOCK keeps the open from waiting should the path have been replaced by a FIFO since;
  // the second check then refuses it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0)
    return Fail(systemError(errno));
  Result<std::string> content;
  if (::fstat(fd, &st) != 0) {
    content = Fail(systemError(errno));
  } else if (!S_ISREG(st.st_mode)) {
    content = Fail(Error("not a regular file"));
  } else if (st.st_size > 0 && size_t(st.st_size) > maxBytes) {
    content = Fail(tooLarge(maxBytes));
  } else {
    content = readAll(fd, size_t(st.st_size), maxBytes);
  }
  ::close(fd);
  return content;
}

}  // namespace vxu
