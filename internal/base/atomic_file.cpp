#include "internal/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"

namespace vxu {

const Error ErrOpenInPlace("cannot open the file for an in-place write");

namespace {

mode_t umaskedMode(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

// Closing reports the last write errors of some file systems.
Result<> closeChecked(UniqueFd& fd, const std::string& path) {
  if (fd.Close() != 0)
    return Fail(SystemError("close", path, errno));
  return {};
}

Result<> writeAll(int fd, std::string_view content, const std::string& path) {
  off_t offset = 0;
  while (!content.empty()) {
    const ssize_t written = ::pwrite(fd, content.data(), content.size(), offset);
    if (written < 0) {
      if (errno == EINTR)
        continue;
      return Fail(SystemError("write", path, errno));
    }
    content.remove_prefix(static_cast<size_t>(written));
    offset += written;
  }
  return {};
}

// The file that a write to `path` changes, and its status when it exists.
struct WriteTarget {
  std::string path;
  std::optional<struct stat> existing;
};

// The final target of a symbolic link; `path` itself when it is no link, or a link whose target
// does not exist yet. For a path that is no link, the lstat that tells it is the target's status:
// a second stat would only repeat it (one system call less on every write).
WriteTarget resolveTarget(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return {.path = path};
  if (!S_ISLNK(st.st_mode))
    return {.path = path, .existing = st};
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  WriteTarget target{.path = resolved ? std::string(resolved.get()) : path};
  if (::stat(target.path.c_str(), &st) == 0)
    target.existing = st;
  return target;
}

Result<> writeInPlace(const std::string& path, std::string_view content,
                      const AtomicWriteOptions& options) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (fd.Get() < 0)
    return Fail(Error::Wrap(SystemError("open", path, errno).Text(), {ErrOpenInPlace}));
  if (::fallocate(fd.Get(), 0, 0, static_cast<off_t>(content.size())) != 0 && errno != EOPNOTSUPP &&
      errno != ENOSYS) {
    return Fail(SystemError("allocate", path, errno));
  }
  if (auto written = writeAll(fd.Get(), content, path); !written)
    return written;
  if (::ftruncate(fd.Get(), static_cast<off_t>(content.size())) != 0)
    return Fail(SystemError("truncate", path, errno));
  if (options.sync && ::fsync(fd.Get()) != 0)
    return Fail(SystemError("sync", path, errno));
  return closeChecked(fd, path);
}

bool directoryTakesNoFile(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

}  // namespace

Result<> WriteFileAtomic(const std::string& path, std::string_view content,
                         const AtomicWriteOptions& options) {
  const WriteTarget resolved = resolveTarget(path);
  const std::string& target = resolved.path;
  const bool exists = resolved.existing.has_value();
  using Status = struct stat;
  const Status existing = resolved.existing.value_or(Status{});
  // A rename would leave the other names of the file with the old content.
  if (exists && S_ISREG(existing.st_mode) && existing.st_nlink > 1)
    return writeInPlace(target, content, options);

  const std::filesystem::path targetPath(target);
  std::string dir = targetPath.parent_path().string();
  if (dir.empty())
    dir = ".";
  std::string tmpl = dir + "/." + targetPath.filename().string() + ".tmp-XXXXXX";
  // mkostemp creates the file with O_EXCL, so an existing name (or a planted link) is never used.
  UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (fd.Get() < 0) {
    if (directoryTakesNoFile(errno))
      return writeInPlace(target, content, options);
    return Fail(SystemError("create temporary file in", dir, errno));
  }
  auto fail = [&](Error err) -> Result<> {
    ::unlink(tmpl.c_str());
    return Fail(std::move(err));
  };
  if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
    // Only a privileged writer may give the file away; anybody else's copy becomes theirs.
    if (::fchown(fd.Get(), existing.st_uid, existing.st_gid) != 0 && errno != EPERM)
      return fail(SystemError("chown", tmpl, errno));
  }
  // After the chown, which clears the set-id bits.
  const mode_t mode = exists ? existing.st_mode & 07777 : umaskedMode(options.newFileMode);
  if (::fchmod(fd.Get(), mode) != 0)
    return fail(SystemError("chmod", tmpl, errno));
  if (auto written = writeAll(fd.Get(), content, tmpl); !written)
    return fail(written.error());
  if (options.sync && ::fsync(fd.Get()) != 0)
    return fail(SystemError("sync", tmpl, errno));
  if (auto closed = closeChecked(fd, tmpl); !closed)
    return fail(closed.error());
  if (::rename(tmpl.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    // A bind-mounted file cannot be renamed over, only written.
    if (err == EBUSY)
      return writeInPlace(target, content, options);
    return Fail(SystemError("rename to", target, err));
  }
  // The directory is not synced: the files replaced here only need readers to see the old or the
  // new content, and the containers they describe do not outlive a crash of the host.
  return {};
}

Result<> WriteFileAtomic(const std::string& path, std::string_view content, mode_t newFileMode) {
  return WriteFileAtomic(path, content, AtomicWriteOptions{.newFileMode = newFileMode});
}

}  // namespace vxu
