// Placing a path inside a directory tree that outside input controls (a container's root file
// system) as if that directory were "/": symbolic links and ".." are resolved inside it, so the
// result never names anything outside it.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "internal/base/system_error.h"

namespace vxu::securejoin {

// The file-system view the resolution walks through; tests give it a made-up tree.
class VFS {
 public:
  virtual ~VFS() = default;
  // The status of `path` itself (a final symbolic link is not followed).
  virtual Result<struct stat> Lstat(const std::string& path) const = 0;
  virtual Result<std::string> Readlink(const std::string& path) const = 0;
};

// The real file system; its errors are those of `SystemError`.
std::shared_ptr<const VFS> NewOSVFS();

// How many symbolic links one resolution follows before it gives up.
inline constexpr int MaxSymlinks = 255;

// `root` joined with `path`, every symbolic link on the way read through `vfs` (absent: the real
// file system) and resolved with `root` as "/", ".." never going above `root`. Components that do
// not exist are taken as plain names. The result is cleaned and always lies under `root`.
Result<std::string> SecureJoinVFS(const std::string& root, const std::string& path,
                                  std::shared_ptr<const VFS> vfs = nullptr);

}  // namespace vxu::securejoin
