#include "internal/securejoin/securejoin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/securejoin/component_walk.h"
#include "internal/symlinks/symlinks.h"

namespace vxu::securejoin {
namespace {

class OsVFS : public VFS {
 public:
  Result<struct stat> Lstat(const std::string& path) const override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
      return Fail(SystemError("lstat", path, errno));
    return status;
  }

  Result<std::string> Readlink(const std::string& path) const override {
    return symlinks::ReadLink(path);
  }
};

std::string underRoot(const std::string& root, const std::vector<std::string>& components) {
  std::string path = root;
  for (const auto& component : components) {
    if (path.empty() || path.back() != '/')
      path += '/';
    path += component;
  }
  return path;
}

}  // namespace

std::shared_ptr<const VFS> NewOSVFS() {
  return std::make_shared<const OsVFS>();
}

Result<std::string> SecureJoinVFS(const std::string& root, const std::string& path,
                                  std::shared_ptr<const VFS> vfs) {
  // A system call sees a path only up to its first NUL byte: "..\0x" would be checked here as a
  // plain name and then opened as "..", one level above the root.
  if (path.find('\0') != std::string::npos || root.find('\0') != std::string::npos) {
    return Fail(Errorf("secure join {} in {}: NUL byte in path", Quote(path), Quote(root)));
  }
  if (!vfs)
    vfs = NewOSVFS();
  // The resolved names never hold a symbolic link, "." or "..", so ".." on them is exact.
  ComponentWalk<std::string> walk(path);
  while (auto component = walk.Next()) {
    walk.Resolved().push_back(*component);
    const std::string candidate = underRoot(root, walk.Resolved());
    auto status = vfs->Lstat(candidate);
    if (!status) {
      // A missing component is a plain name; the walk goes on so that a later ".." that climbs
      // back into existing directories still meets their links.
      if (IsNotExist(status.error()))
        continue;
      return Fail(status.error());
    }
    if (!S_ISLNK(status->st_mode))
      continue;
    walk.Resolved().pop_back();
    auto target = vfs->Readlink(candidate);
    if (!target)
      return Fail(target.error());
    if (!walk.Follow(*target))
      return Fail(Errorf("secure join {} in {}: too many symbolic links", path, root));
  }
  return CleanPath(underRoot(root, walk.Resolved()));
}

}  // namespace vxu::securejoin
