#include "internal/symlinks/symlinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/base/system_error.h"

namespace vxu::symlinks {
namespace {

// The link's text, read into a buffer of `guess` bytes first and a larger one as long as the text
// may have been cut short (a full buffer). A link can change between a stat and the readlink, so
// even an exact size from lstat is only a guess.
Result<std::string> readLinkText(const std::string& path, size_t guess) {
  std::string target(guess + 1, '\0');
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
      return Fail(SystemError("readlink", path, errno));
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

Result<std::string> Resolve(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return Fail(Wrapf("failed to get file info: {}", SystemError("lstat", path, errno)));
  }
  if (!S_ISLNK(info.st_mode))
    return path;
  return readLinkText(path, info.st_size > 0 ? static_cast<size_t>(info.st_size) : 255);
}

Result<std::string> ReadLink(const std::string& path) {
  // Long enough for the links of /dev and /sys in one call, and on the stack, so that the text is
  // allocated once at its own size: a create reads some 35 links.
  char buffer[256];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0)
    return Fail(SystemError("readlink", path, errno));
  if (static_cast<size_t>(length) < sizeof buffer)
    return std::string(buffer, static_cast<size_t>(length));
  return readLinkText(path, 2 * sizeof buffer - 1);
}

}  // namespace vxu::symlinks
