#include "internal/securejoin/securejoin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/lookup/path.h"

namespace vxu::securejoin {
namespace {

class osVFS : public VFS {
 public:
  Result<struct stat> Lstat(const std::string& path) const override {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
      return Fail(SystemError("lstat", path, errno));
    return status;
  }

  Result<std::string> Readlink(const std::string& path) const override {
    std::string target(256, '\0');
    for (;;) {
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
};

void prependComponents(std::deque<std::string>& pending, std::string_view path) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos)
      end = path.size();
    components.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  pending.insert(pending.begin(), components.begin(), components.end());
}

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
  return std::make_shared<const osVFS>();
}

const Error& ErrNotExist() {
  static const Error notExist("file does not exist");
  return notExist;
}

Error SystemError(std::string_view op, std::string_view path, int errnum) {
  const std::string text = fmt::format("{} {}: {}", op, path, std::strerror(errnum));
  if (errnum == ENOENT || errnum == ENOTDIR)
    return Error::Wrap(text, {ErrNotExist()});
  return Error(text);
}

bool IsNotExist(const Error& err) {
  return Is(err, ErrNotExist());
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
  // `resolved` never holds a symbolic link, "." or "..", so ".." on it is exact.
  std::vector<std::string> resolved;
  std::deque<std::string> pending;
  prependComponents(pending, path);
  int linksFollowed = 0;
  while (!pending.empty()) {
    const std::string component = std::move(pending.front());
    pending.pop_front();
    if (component.empty() || component == ".")
      continue;
    if (component == "..") {
      if (!resolved.empty())
        resolved.pop_back();
      continue;
    }
    resolved.push_back(component);
    const std::string candidate = underRoot(root, resolved);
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
    resolved.pop_back();
    if (++linksFollowed > kMaxSymlinks) {
      return Fail(Errorf("secure join {} in {}: too many symbolic links", path, root));
    }
    auto target = vfs->Readlink(candidate);
    if (!target)
      return Fail(target.error());
    if (target->starts_with('/'))
      resolved.clear();
    prependComponents(pending, *target);
  }
  return lookup::CleanPath(underRoot(root, resolved));
}

}  // namespace vxu::securejoin
