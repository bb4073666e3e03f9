#include "internal/securejoin/in_root.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/securejoin/component_walk.h"
#include "internal/securejoin/securejoin.h"

namespace vxu::securejoin {
namespace {

// openat2 asks to be retried when a rename anywhere on the system raced with its ".." handling.
constexpr int openat2Attempts = 64;
// Deep enough for any real tree; a deeper one is refused rather than walked at the cost of one
// descriptor per level.
constexpr int maxRemoveDepth = 256;

// A descriptor, or the error number of the failed call.
struct Opened {
  UniqueFd fd;
  int error = 0;
};

Opened openByKernel(int root, std::string_view path, std::uint64_t flags) {
  struct open_how how {};
  how.flags = O_PATH | O_CLOEXEC | flags;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_MAGICLINKS;
  const std::string relative = path.empty() ? "." : std::string(path);
  for (int attempt = 0; attempt < openat2Attempts; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0)
      return {UniqueFd(static_cast<int>(fd))};
    if (errno != EAGAIN && errno != EINTR)
      break;
  }
  return {UniqueFd(), errno};
}

// Kernels before 5.6 have no openat2; some seccomp profiles refuse calls they do not know with
// EPERM.
bool kernelLacksOpenat2(int error) {
  return error == ENOSYS || error == EPERM;
}

// A system call reads a path only up to its first NUL byte, so "..\0x", which every check here
// takes for a plain name, would reach the kernel as "..": such a path names nothing.
Result<> refuseNul(std::string_view path, const std::string& shown) {
  if (path.find('\0') != std::string_view::npos)
    return Fail(Errorf("open {}: NUL byte in path", Quote(shown)));
  return {};
}

// Whether a component of `path` is "..".
bool hasDotDot(std::string_view path) {
  const auto elements = SplitPath(path);
  return std::ranges::find(elements, "..") != elements.end();
}

Result<mode_t> fileType(int fd, const std::string& shown) {
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return Fail(SystemError("fstat", shown, errno));
  return status.st_mode & S_IFMT;
}

bool isMountPoint(int directory, const std::string& name) {
  struct statx status {};
  return ::statx(directory, name.c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0 &&
         (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
         (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

Result<> removeAll(int directory, const std::string& name, const std::string& shown, int depth) {
  struct stat status {};
  if (::fstatat(directory, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT)
      return {};
    return Fail(SystemError("fstatat", shown, errno));
  }
  int flags = 0;
  if (S_ISDIR(status.st_mode)) {
    if (isMountPoint(directory, name))
      return Fail(SystemError("unlinkat", shown, EBUSY));
    if (depth >= maxRemoveDepth)
      return Fail(Errorf("unlinkat {}: directory tree deeper than {} levels", shown, depth));
    const UniqueFd below(
        ::openat(directory, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!below.Valid())
      return Fail(SystemError("openat", shown, errno));
    auto entries = EntriesAt(below.Get(), shown);
    if (!entries)
      return Fail(entries.error());
    for (const auto& entry : *entries) {
      if (auto removed = removeAll(below.Get(), entry, shown + "/" + entry, depth + 1); !removed)
        return removed;
    }
    flags = AT_REMOVEDIR;
  }
  if (::unlinkat(directory, name.c_str(), flags) != 0 && errno != ENOENT)
    return Fail(SystemError("unlinkat", shown, errno));
  return {};
}

}  // namespace

Result<Root> Root::Open(const std::string& path, RootOptions options) {
  UniqueFd fd(::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid())
    return Fail(SystemError("open", path, errno));
  return Root(path, std::move(fd), options);
}

std::string Root::Shown(std::string_view path) const {
  return JoinPath({path_, path});
}

Result<UniqueFd> Root::Resolve(std::string_view path) const {
  if (auto checked = refuseNul(path, Shown(path)); !checked)
    return Fail(checked.error());
  if (options_.resolution == Resolution::Kernel) {
    auto resolved = openByKernel(fd_.Get(), path, 0);
    if (resolved.fd.Valid())
      return std::move(resolved.fd);
    if (!kernelLacksOpenat2(resolved.error))
      return Fail(SystemError("openat2", Shown(path), resolved.error));
  }
  return walk(path, {.followFinal = true});
}

Result<UniqueFd> Root::MakeDirectories(std::string_view path, mode_t mode) const {
  if (auto checked = refuseNul(path, Shown(path)); !checked)
    return Fail(checked.error());
  if (options_.resolution == Resolution::Kernel) {
    auto resolved = openByKernel(fd_.Get(), path, O_DIRECTORY);
    if (resolved.fd.Valid())
      return std::move(resolved.fd);
    if (resolved.error != ENOENT && !kernelLacksOpenat2(resolved.error))
      return Fail(SystemError("openat2", Shown(path), resolved.error));
  }
  if (hasDotDot(path))
    return Fail(Errorf("mkdir {}: the path must not contain \"..\"", Shown(path)));
  auto made = walk(path, {.followFinal = true, .createDirectories = true, .mode = mode});
  if (!made)
    return made;
  auto type = fileType(made->Get(), Shown(path));
  if (!type)
    return Fail(type.error());
  if (*type != S_IFDIR)
    return Fail(SystemError("mkdir", Shown(path), ENOTDIR));
  return made;
}

// Resolves one component at a time, each opened with O_NOFOLLOW relative to the descriptor of the
// directory above it. ".." goes back to the descriptor held for the parent, never through the
// tree's own "..", so moving a directory during the walk cannot lead it out of the root.
Result<UniqueFd> Root::walk(std::string_view path, const WalkOptions& options) const {
  const std::string shown = Shown(path);
  ComponentWalk<UniqueFd> walk(path);
  auto& directories = walk.Resolved();  // from below the root down to where the walk stands
  const auto current = [&] { return directories.empty() ? fd_.Get() : directories.back().Get(); };
  while (auto component = walk.Next()) {
    UniqueFd next(::openat(current(), component->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid() && errno == ENOENT && options.createDirectories) {
      if (::mkdirat(current(), component->c_str(), options.mode) != 0 && errno != EEXIST)
        return Fail(SystemError("mkdirat", shown, errno));
      next.Reset(::openat(current(), component->c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!next.Valid())
      return Fail(SystemError("openat", shown, errno));
    auto type = fileType(next.Get(), shown);
    if (!type)
      return Fail(type.error());
    const bool final = walk.AtFinal();
    if (*type == S_IFLNK && (options.followFinal || !final)) {
      auto target = ReadLinkAt(next.Get(), "", shown);
      if (!target)
        return Fail(target.error());
      if (!walk.Follow(*target))
        return Fail(SystemError("openat", shown, ELOOP));
      continue;
    }
    if (*type != S_IFDIR && !final)
      return Fail(SystemError("openat", shown, ENOTDIR));
    directories.push_back(std::move(next));
  }
  if (directories.empty()) {
    UniqueFd root(::openat(fd_.Get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
      return Fail(SystemError("openat", shown, errno));
    return root;
  }
  return std::move(directories.back());
}

Result<std::string> ReadLinkAt(int directory, const std::string& name, const std::string& shown) {
  // Linux keeps link texts shorter than PATH_MAX, so one read of that size is never cut short.
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(directory, name.c_str(), target.data(), target.size());
  if (length < 0)
    return Fail(SystemError("readlinkat", shown, errno));
  target.resize(static_cast<size_t>(length));
  return target;
}

Result<std::vector<std::string>> EntriesAt(int directory, const std::string& shown) {
  // The stream takes a descriptor of its own and closes it; the caller's stays open. The two share
  // the position in the directory, which is rewound so that a second listing sees every entry too.
  UniqueFd own(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (!own.Valid())
    return Fail(SystemError("opendir", shown, errno));
  DIR* stream = ::fdopendir(own.Get());
  if (stream == nullptr)
    return Fail(SystemError("opendir", shown, errno));
  own.Release();
  ::rewinddir(stream);
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(stream);
    if (entry == nullptr)
      break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  const int readError = errno;
  ::closedir(stream);
  if (readError != 0)
    return Fail(SystemError("readdir", shown, readError));
  std::ranges::sort(names);
  return names;
}

Result<> RemoveAllAt(int directory, const std::string& name, const std::string& shown) {
  if (auto checked = refuseNul(name, shown); !checked)
    return checked;
  return removeAll(directory, name, shown, 0);
}

Result<> ChangeMode(int fd, mode_t mode, const std::string& shown) {
  auto type = fileType(fd, shown);
  if (!type)
    return Fail(type.error());
  if (*type == S_IFLNK)
    return Fail(SystemError("chmod", shown, ELOOP));
  // fchmod refuses O_PATH descriptors; the descriptor's entry in /proc names the file itself.
  const std::string viaProc = "/proc/self/fd/" + std::to_string(fd);
  if (::chmod(viaProc.c_str(), mode) != 0)
    return Fail(SystemError("chmod", shown, errno));
  return {};
}

}  // namespace vxu::securejoin
