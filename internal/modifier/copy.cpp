#include "internal/modifier/copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/base/system_error.h"
#include "internal/base/unique_fd.h"
#include "internal/lookup/file.h"
#include "internal/securejoin/securejoin.h"

namespace vxu::modifier {
namespace {

constexpr mode_t permissionBits = 07777;  // with set-user-ID, set-group-ID and sticky

// One entry of a directory held open: of the host's tree, or of a directory resolved inside the
// container root. The copy names everything this way, so that no path text is resolved twice.
struct EntryAt {
  int directory;  // a descriptor, or AT_FDCWD for the host path that a copy starts from
  std::string name;
  std::string shown;  // the entry's path in messages
};

EntryAt below(int directory, const std::string& directoryShown, const std::string& name) {
  return {directory, name, directoryShown + "/" + name};
}

template <typename Call>
int retryInterrupted(Call call) {
  int status;
  do {
    status = call();
  } while (status != 0 && errno == EINTR);
  return status;
}

Result<struct stat> statAt(const EntryAt& entry, bool followLinks) {
  struct stat info {};
  const int flags = followLinks ? 0 : AT_SYMLINK_NOFOLLOW;
  if (::fstatat(entry.directory, entry.name.c_str(), &info, flags) != 0)
    return Fail(SystemError(followLinks ? "stat" : "lstat", entry.shown, errno));
  return info;
}

// Gives what `fd` refers to the owner and group of `source` (a link itself, never its target)
// and, unless the source is a link, its mode. The owner goes first: changing it clears the
// set-user-ID and set-group-ID bits.
Result<> ownAndModeAs(int fd, const struct stat& source, const std::string& shown) {
  if (retryInterrupted(
          [&] { return ::fchownat(fd, "", source.st_uid, source.st_gid, AT_EMPTY_PATH); }) != 0) {
    return Fail(SystemError("lchown", shown, errno));
  }
  if (S_ISLNK(source.st_mode))
    return {};
  return securejoin::ChangeMode(fd, source.st_mode & permissionBits, shown);
}

// A descriptor of the entry just made at `target`, never following it: if a process of the
// container put something else there meanwhile, the owner and mode go to that, inside the root.
Result<UniqueFd> openMade(const EntryAt& target) {
  UniqueFd fd(::openat(target.directory, target.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  // The owner is set first, through this descriptor: an entry that is not there fails that step.
  if (!fd.Valid())
    return Fail(SystemError("lchown", target.shown, errno));
  return fd;
}

Result<UniqueFd> openHostDirectory(const EntryAt& source) {
  UniqueFd fd(::openat(source.directory, source.name.c_str(),
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid())
    return Fail(SystemError("open", source.shown, errno));
  return fd;
}

// Makes the directory `target` where it is missing and gives it the owner and mode of `source`;
// the result is a descriptor of it, through which its entries are made.
Result<UniqueFd> makeDirectoryLike(const EntryAt& target, const struct stat& source) {
  if (::mkdirat(target.directory, target.name.c_str(), source.st_mode & 0777) != 0 &&
      errno != EEXIST) {
    return Fail(SystemError("mkdir", target.shown, errno));
  }
  UniqueFd made(::openat(target.directory, target.name.c_str(),
                         O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!made.Valid())
    return Fail(SystemError("mkdir", target.shown, errno));
  if (auto set = ownAndModeAs(made.Get(), source, target.shown); !set)
    return Fail(set.error());
  return made;
}

Result<> copyBytes(int in, int out, const std::string& from, const std::string& to) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return Fail(SystemError("read", from, errno));
    if (got == 0)
      return {};
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        return Fail(SystemError("write", to, errno));
      done += put;
    }
  }
}

// A regular file is made new (never an entry that was there, a link included), so the content,
// owner and mode go to this file only.
Result<> copyRegular(const EntryAt& from, const EntryAt& to, const struct stat& source) {
  const UniqueFd in(::openat(from.directory, from.name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in.Valid())
    return Fail(SystemError("open", from.shown, errno));
  UniqueFd out(::openat(to.directory, to.name.c_str(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!out.Valid())
    return Fail(SystemError("open", to.shown, errno));
  Result<> result = copyBytes(in.Get(), out.Get(), from.shown, to.shown);
  if (result)
    result = ownAndModeAs(out.Get(), source, to.shown);
  if (out.Close() != 0 && result)
    result = Fail(SystemError("close", to.shown, errno));
  return result;
}

// A link with the text of `from` in place of whatever is at `to`; a link there is removed itself,
// never what it points to.
Result<> copySymlink(const EntryAt& from, const EntryAt& to) {
  const auto text = securejoin::ReadLinkAt(from.directory, from.name, from.shown);
  if (!text)
    return Fail(text.error());
  struct stat existing {};
  if (::fstatat(to.directory, to.name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    const int flags = S_ISDIR(existing.st_mode) ? AT_REMOVEDIR : 0;
    if (::unlinkat(to.directory, to.name.c_str(), flags) != 0) {
      return Fail(
          Wrapf("failed to remove existing file: {}", SystemError("remove", to.shown, errno)));
    }
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return Fail(
        Wrapf("failed to check if destination exists: {}", SystemError("lstat", to.shown, errno)));
  }
  if (retryInterrupted([&] { return ::symlinkat(text->c_str(), to.directory, to.name.c_str()); }) !=
      0) {
    // Both paths, as a failed link reports them elsewhere: "symlink <text> <link>: <reason>".
    return Fail(SystemError("symlink", *text + " " + to.shown, errno));
  }
  return {};
}

// Copies one host entry that is not a directory: a link as a link with the same text, a device
// node as a node with the same number, a regular file by content; owner and mode follow the
// source. Named pipes and sockets are not made, and setting the owner of what is not there fails.
Result<> copyEntry(const EntryAt& from, const EntryAt& to, const struct stat& source) {
  if (S_ISREG(source.st_mode))
    return copyRegular(from, to, source);
  if (S_ISLNK(source.st_mode)) {
    if (auto made = copySymlink(from, to); !made)
      return made;
  } else if (S_ISCHR(source.st_mode) || S_ISBLK(source.st_mode)) {
    const mode_t type = source.st_mode & S_IFMT;
    if (::mknodat(to.directory, to.name.c_str(), type | (source.st_mode & 0777), source.st_rdev) !=
        0) {
      return Fail(SystemError("mknod", to.shown, errno));
    }
  }
  const auto made = openMade(to);
  if (!made)
    return Fail(made.error());
  return ownAndModeAs(made->Get(), source, to.shown);
}

// Copies the entries of the host directory open as `source` into the directory `destination`,
// depth first in lexical order.
Result<> copyTree(int source, const std::string& sourceShown, int destination,
                  const std::string& destinationShown) {
  const auto names = securejoin::EntriesAt(source, sourceShown);
  if (!names)
    return Fail(names.error());
  for (const auto& name : *names) {
    const EntryAt from = below(source, sourceShown, name);
    const EntryAt to = below(destination, destinationShown, name);
    const auto info = statAt(from, false);
    if (!info)
      return Fail(info.error());
    if (!S_ISDIR(info->st_mode)) {
      if (auto copied = copyEntry(from, to, *info); !copied)
        return copied;
      continue;
    }
    const auto made = makeDirectoryLike(to, *info);
    if (!made)
      return Fail(made.error());
    const auto opened = openHostDirectory(from);
    if (!opened)
      return Fail(opened.error());
    if (auto copied = copyTree(opened->Get(), from.shown, made->Get(), to.shown); !copied)
      return copied;
  }
  return {};
}

class CopyModifier : public oci::SpecModifier {
 public:
  CopyModifier(std::shared_ptr<const logger::Logger> logger, std::string bundleDir)
      : logger_(std::move(logger)), bundleDir_(std::move(bundleDir)) {}

  Result<> Modify(oci::Specification& spec) const override {
    const auto locator = lookup::NewDirectoryLocator(
        {.logger = logger_, .searchPaths = {"/usr/local", "/opt"}, .count = 1});
    const auto located = locator->Locate("tarvex");
    if (!located) {
      logger_->Warningf("Could not locate {}: {}", "tarvex", located.error());
      return {};
    }
    if (located->empty()) {
      logger_->Warningf("Missing {}", "tarvex");
      return {};
    }
    logger_->Debugf("Located {} as {}", "tarvex", GoList(*located));

    if (!spec.is_object() || !spec.contains("root") || !spec["root"].is_object() ||
        !spec["root"].contains("path") || !spec["root"]["path"].is_string()) {
      return Fail(Error("OCI specification has no root path to copy tarvex into"));
    }
    const auto root = securejoin::Root::Open(rootPath(spec));
    if (!root)
      return Fail(root.error());
    const std::string& source = located->front();
    return CopyDirectory(source, *root, source);
  }

 private:
  // The low-level runtime takes a relative root from the bundle directory, wherever it was
  // started; a copy into the working directory's "rootfs" would land outside the container.
  std::string rootPath(const oci::Specification& spec) const {
    const std::string root = spec["root"]["path"].get<std::string>();
    if (root.starts_with("/") || bundleDir_.empty())
      return root;
    return JoinPath({bundleDir_, root});
  }

  std::shared_ptr<const logger::Logger> logger_;
  std::string bundleDir_;
};

}  // namespace

std::shared_ptr<const oci::SpecModifier> NewCopyModifier(
    std::shared_ptr<const logger::Logger> logger, std::string bundleDir) {
  return std::make_shared<CopyModifier>(std::move(logger), std::move(bundleDir));
}

Result<> RemoveSymlinkOrDirectory(int directory, const std::string& name,
                                  const std::string& shown) {
  const auto info = statAt({directory, name, shown}, false);
  if (!info)
    return Fail(Wrapf("failed to lstat source: {}", info.error()));
  if (S_ISLNK(info->st_mode)) {
    if (::unlinkat(directory, name.c_str(), 0) != 0)
      return Fail(Wrapf("failed to remove symlink: {}", SystemError("remove", shown, errno)));
    return {};
  }
  if (S_ISDIR(info->st_mode)) {
    if (auto removed = securejoin::RemoveAllAt(directory, name, shown); !removed)
      return Fail(Wrapf("failed to remove directory: {}", removed.error()));
    return {};
  }
  return Fail(Errorf("source is neither a symlink nor a directory: {}", shown));
}

Result<> CopyDirectory(const std::string& source, const securejoin::Root& root,
                       std::string_view destination) {
  const std::string inRoot = CleanPath("/" + std::string(destination));
  if (inRoot == "/")
    return Fail(Errorf("cannot copy {} over the root {} itself", source, root.Path()));
  const EntryAt host{AT_FDCWD, source, source};
  const auto info = statAt(host, true);
  if (!info)
    return Fail(info.error());
  // Only the directories above the copy are resolved by path, inside the root; from there on the
  // copy goes down through the descriptors of the directories it made. Missing ones are made open
  // to all but the umask, not with the source's bits: a private tarvex must not close /usr/local.
  const auto parent = root.MakeDirectories(DirPath(inRoot), 0777);
  if (!parent)
    return Fail(parent.error());
  const EntryAt target{parent->Get(), BasePath(inRoot), root.Shown(inRoot)};
  // A missing destination is the usual case.
  (void)RemoveSymlinkOrDirectory(target.directory, target.name, target.shown);
  const auto made = makeDirectoryLike(target, *info);
  if (!made)
    return Fail(made.error());
  // The walk starts with the source itself, not following it: a source that is a link to a
  // directory turns the destination into the same link.
  const auto self = statAt(host, false);
  if (!self)
    return Fail(self.error());
  if (!S_ISDIR(self->st_mode))
    return copyEntry(host, target, *self);
  const auto opened = openHostDirectory(host);
  if (!opened)
    return Fail(opened.error());
  return copyTree(opened->Get(), source, made->Get(), target.shown);
}

}  // namespace vxu::modifier
