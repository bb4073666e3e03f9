#include "internal/base/atomic_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "internal/base/path.h"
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

// Writes `content` over the file open at `fd` from its start and cuts it there.
Result<> writeOver(UniqueFd fd, const std::string& path, std::string_view content,
                   const AtomicWriteOptions& options) {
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

Error openInPlaceError(const std::string& path, int err) {
  return Error::Wrap(SystemError("open", path, err).Text(), {ErrOpenInPlace});
}

Result<> writeInPlace(const std::string& path, std::string_view content,
                      const AtomicWriteOptions& options) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW));
  if (fd.Get() < 0)
    return Fail(openInPlaceError(path, errno));
  return writeOver(std::move(fd), path, content, options);
}

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The in-place write of a file that was opened (for reading) before: it is opened again for
// writing through the descriptor's own entry in /proc, which names the inode itself, never a path
// that could have been swapped for a link in between.
Result<> writeInPlaceAt(int openedFd, const struct stat& opened, const std::string& path,
                        std::string_view content, const AtomicWriteOptions& options) {
  const std::string self = fmt::format("/proc/self/fd/{}", openedFd);
  UniqueFd fd(::open(self.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (fd.Get() < 0)
    return Fail(openInPlaceError(path, errno));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0 || !sameInode(st, opened))
    return Fail(openInPlaceError(path, ESTALE));
  return writeOver(std::move(fd), path, content, options);
}

// Holds back, while a temporary file exists, the signals that end a process from outside (an
// engine's kill, a terminal's interrupt, a timer): they are delivered once the file has been
// renamed or removed, so that no temporary file is left behind. Only SIGKILL still comes through.
class TerminatingSignalsHeld {
 public:
  TerminatingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                             SIGXFSZ, SIGVTALRM, SIGPROF})
      sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  }
  ~TerminatingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TerminatingSignalsHeld(const TerminatingSignalsHeld&) = delete;
  TerminatingSignalsHeld& operator=(const TerminatingSignalsHeld&) = delete;

 private:
  sigset_t previous_{};
};

// A new file named "." + `name` + ".tmp-" and six random characters in the directory open at
// `dirFd`, created exclusively (never an existing name, never through a link), mode 0600; its
// name goes to `tmp`. An invalid descriptor, with errno set, when none can be made.
UniqueFd createTemporaryAt(int dirFd, const std::string& name, std::string& tmp) {
  static constexpr std::string_view letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
      const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + attempt;
      for (size_t i = 0; i < sizeof random; ++i)
        random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    tmp = "." + name + ".tmp-";
    for (const unsigned char byte : random)
      tmp += letters[byte % letters.size()];
    UniqueFd fd(::openat(dirFd, tmp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
    if (fd.Valid() || errno != EEXIST)
      return fd;
  }
  return UniqueFd();
}

// Gives the temporary file the owner, group and permission bits of the file it replaces (or the
// new file's mode) and writes `content` into it.
Result<> fillTemporary(int fd, const std::optional<struct stat>& existing,
                       const std::string& tmpPath, std::string_view content,
                       const AtomicWriteOptions& options) {
  if (existing && (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())) {
    // Only a privileged writer may give the file away; anybody else's copy becomes theirs.
    if (::fchown(fd, existing->st_uid, existing->st_gid) != 0 && errno != EPERM)
      return Fail(SystemError("chown", tmpPath, errno));
  }
  // After the chown, which clears the set-id bits.
  const mode_t mode = existing ? existing->st_mode & 07777 : umaskedMode(options.newFileMode);
  if (::fchmod(fd, mode) != 0)
    return Fail(SystemError("chmod", tmpPath, errno));
  if (auto written = writeAll(fd, content, tmpPath); !written)
    return written;
  if (options.sync && ::fsync(fd) != 0)
    return Fail(SystemError("sync", tmpPath, errno));
  return {};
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
  // Made in one piece: GCC 12 at -O3 takes the assignment of a short literal to a string for an
  // overlapping copy (a false -Wrestrict).
  const std::string dir =
      targetPath.has_parent_path() ? targetPath.parent_path().string() : std::string(".");
  std::string tmpl = dir + "/." + targetPath.filename().string() + ".tmp-XXXXXX";
  const TerminatingSignalsHeld held;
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
  if (auto filled = fillTemporary(fd.Get(), resolved.existing, tmpl, content, options); !filled)
    return fail(filled.error());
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

Result<> ReplaceFileAt(const FileInDirectory& file, std::string_view content,
                       const AtomicWriteOptions& options) {
  struct stat opened {};
  if (::fstat(file.fileFd, &opened) != 0)
    return Fail(SystemError("stat", file.path, errno));
  // A rename would leave the other names of the file with the old content.
  if (opened.st_nlink > 1)
    return writeInPlaceAt(file.fileFd, opened, file.path, content, options);

  const std::string dirPath = DirPath(file.path);
  const TerminatingSignalsHeld held;
  std::string tmp;
  UniqueFd fd = createTemporaryAt(file.dirFd, file.name, tmp);
  if (!fd.Valid()) {
    const int err = errno;
    if (directoryTakesNoFile(err))
      return writeInPlaceAt(file.fileFd, opened, file.path, content, options);
    return Fail(SystemError("create temporary file in", dirPath, err));
  }
  const std::string tmpPath = JoinPath({dirPath, tmp});
  auto fail = [&](Error err) -> Result<> {
    ::unlinkat(file.dirFd, tmp.c_str(), 0);
    return Fail(std::move(err));
  };
  if (auto filled = fillTemporary(fd.Get(), opened, tmpPath, content, options); !filled)
    return fail(filled.error());
  if (auto closed = closeChecked(fd, tmpPath); !closed)
    return fail(closed.error());
  // Whatever now stands at the name is replaced, a link too, never followed; but a file put there
  // since the read is somebody else's, and is left alone.
  struct stat entry {};
  if (::fstatat(file.dirFd, file.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    return fail(SystemError("stat", file.path, errno));
  if (!sameInode(entry, opened))
    return fail(
        Errorf("replace {}: the file was swapped for another one while it was read", file.path));
  if (::renameat(file.dirFd, tmp.c_str(), file.dirFd, file.name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(file.dirFd, tmp.c_str(), 0);
    // A bind-mounted file cannot be renamed over, only written.
    if (err == EBUSY)
      return writeInPlaceAt(file.fileFd, opened, file.path, content, options);
    return Fail(SystemError("rename to", file.path, err));
  }
  return {};
}

Result<> WriteFileAtomic(const std::string& path, std::string_view content, mode_t newFileMode) {
  return WriteFileAtomic(path, content, AtomicWriteOptions{.newFileMode = newFileMode});
}

}  // namespace vxu
