// Placing a path inside a directory tree that outside input controls (a container's root file
// system) as if that directory were "/": symbolic links and ".." are resolved inside it, so the
// result never names anything outside it.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

#include "internal/base/error.h"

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

// The error of a failed system call on a path, "<op> <path>: <system text>"; it wraps
// `ErrNotExist` when the error is ENOENT or ENOTDIR, and `ErrPermission` when it is EPERM or
// EACCES.
Error SystemError(std::string_view op, std::string_view path, int errnum);

// The cause that marks an error as "the path does not exist".
const Error& ErrNotExist();
bool IsNotExist(const Error& err);

// The cause that marks an error as "the operation is not permitted".
const Error& ErrPermission();
bool IsPermission(const Error& err);

// How many symbolic links one resolution follows before it gives up.
inline constexpr int kMaxSymlinks = 255;

// `root` joined with `path`, every symbolic link on the way read through `vfs` (absent: the real
// file system) and resolved with `root` as "/", ".." never going above `root`. Components that do
// not exist are taken as plain names. The result is cleaned and always lies under `root`.
Result<std::string> SecureJoinVFS(const std::string& root, const std::string& path,
                                  std::shared_ptr<const VFS> vfs = nullptr);

}  // namespace vxu::securejoin
