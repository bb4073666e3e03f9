#include "internal/base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"

namespace vxu {
namespace {

Error tooLarge(const std::string& name, size_t maxBytes) {
  return Errorf("read {}: file is larger than {} bytes", name, maxBytes);
}

// Reads into the string itself, sized for `expected` bytes (a regular file's size), so a large
// file is neither copied from a buffer nor moved on every growth.
Result<std::string> readAllBounded(int fd, const std::string& name, size_t expected,
                                   size_t maxBytes) {
  std::string content(std::min(expected, maxBytes) + 1, '\0');
  size_t used = 0;
  while (true) {
    if (used == content.size()) {
      if (used > maxBytes)
        return Fail(tooLarge(name, maxBytes));
      content.resize(std::min(content.size() * 2, maxBytes + 1));
    }
    const size_t asked = content.size() - used;
    const ssize_t got = ::read(fd, content.data() + used, asked);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return Fail(SystemError("read", name, errno));
    }
    if (got == 0)
      break;
    used += static_cast<size_t>(got);
    // A read of a regular file returns less than asked only at its end, and a sysfs attribute
    // comes whole in one read, under its nominal size: while no more than the size fstat gave has
    // come, a short read is the end, and the read that would return nothing is saved (one system
    // call per file on the start path). A file that grew past that size is read on to the end.
    if (static_cast<size_t>(got) < asked && used <= expected)
      break;
  }
  if (used > maxBytes)
    return Fail(tooLarge(name, maxBytes));
  content.resize(used);
  return content;
}

}  // namespace

Result<std::string> ReadStreamBounded(std::istream& in, const std::string& name, size_t maxBytes) {
  std::string content;
  char buffer[65536];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    const auto got = static_cast<size_t>(in.gcount());
    if (content.size() + got > maxBytes)
      return Fail(tooLarge(name, maxBytes));
    content.append(buffer, got);
  }
  if (in.bad())
    return Fail(Errorf("read {}: stream read failed", name));
  return content;
}

Result<std::string> ReadOpenedRegularFile(int fd, const std::string& path, size_t maxBytes) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return Fail(SystemError("stat", path, errno));
  if (S_ISDIR(st.st_mode))
    return Fail(SystemError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode))
    return Fail(Errorf("read {}: not a regular file", path));
  if (static_cast<uint64_t>(st.st_size) > maxBytes)
    return Fail(tooLarge(path, maxBytes));
  return readAllBounded(fd, path, static_cast<size_t>(st.st_size), maxBytes);
}

Result<std::string> ReadRegularFile(const std::string& path, size_t maxBytes) {
  const UniqueFd fd = OpenForReading(path);
  if (!fd.Valid())
    return Fail(SystemError("open", path, errno));
  return ReadOpenedRegularFile(fd.Get(), path, maxBytes);
}

UniqueFd OpenForReading(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the type is checked before any read.
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

}  // namespace vxu
