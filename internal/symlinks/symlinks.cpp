#include "internal/symlinks/symlinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/base/system_error.h"

namespace vxu::symlinks {

Result<std::string> Resolve(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    return Fail(Wrapf("failed to get file info: {}", SystemError("lstat", path, errno)));
  }
  if (!S_ISLNK(info.st_mode))
    return path;
  std::string target(info.st_size > 0 ? static_cast<size_t>(info.st_size) : 256, '\0');
  while (true) {
    const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
    if (length < 0)
      return Fail(SystemError("readlink", path, errno));
    // A link can change between lstat and readlink; a full buffer may have been cut short.
    if (static_cast<size_t>(length) < target.size()) {
      target.resize(static_cast<size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace vxu::symlinks
