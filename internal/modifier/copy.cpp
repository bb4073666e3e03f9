#include "internal/modifier/copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "internal/base/gofmt.h"
#include "internal/lookup/file.h"
#include "internal/lookup/path.h"
#include "internal/securejoin/securejoin.h"

namespace vxu::modifier {
namespace {

using securejoin::SystemError;

constexpr mode_t permissionBits = 07777;  // with set-user-ID, set-group-ID and sticky

Result<struct stat> statOf(const std::string& path, bool followLinks) {
  struct stat info {};
  const int status = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (status != 0)
    return Fail(SystemError(followLinks ? "stat" : "lstat", path, errno));
  return info;
}

template <typename Call>
int retryInterrupted(Call call) {
  int status;
  do {
    status = call();
  } while (status != 0 && errno == EINTR);
  return status;
}

Result<> ownAs(const std::string& path, const struct stat& source) {
  if (retryInterrupted([&] { return ::lchown(path.c_str(), source.st_uid, source.st_gid); }) != 0) {
    return Fail(SystemError("lchown", path, errno));
  }
  return {};
}

Result<> modeAs(const std::string& path, const struct stat& source) {
  if (::chmod(path.c_str(), source.st_mode & permissionBits) != 0) {
    return Fail(SystemError("chmod", path, errno));
  }
  return {};
}

Result<> makeDirectoryLike(const std::string& path, const struct stat& source) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error)
    return Fail(Errorf("mkdir {}: {}", path, error.message()));
  if (auto owned = ownAs(path, source); !owned)
    return owned;
  return modeAs(path, source);
}

Result<std::vector<std::string>> sortedEntries(const std::string& dir) {
  DIR* stream = ::opendir(dir.c_str());
  if (stream == nullptr)
    return Fail(SystemError("open", dir, errno));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  ::closedir(stream);
  std::ranges::sort(names);
  return names;
}

// Copies the entries below `source` into `destination`, depth first in lexical order.
Result<> copyTree(const std::string& source, const std::string& destination) {
  const auto names = sortedEntries(source);
  if (!names)
    return Fail(names.error());
  for (const auto& name : *names) {
    const std::string from = source + "/" + name;
    const std::string to = destination + "/" + name;
    const auto info = statOf(from, false);
    if (!info)
      return Fail(info.error());
    if (S_ISDIR(info->st_mode)) {
      if (auto made = makeDirectoryLike(to, *info); !made)
        return made;
      if (auto copied = copyTree(from, to); !copied)
        return copied;
    } else if (auto copied = CopyFile(from, to); !copied) {
      return copied;
    }
  }
  return {};
}

Result<> copyInternal(const std::string& source, const std::string& destination) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return Fail(SystemError("open", source, errno));
  const int out = ::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return Fail(SystemError("open", destination, err));
  }
  Result<> result;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0) {
      result = Fail(SystemError("read", source, errno));
      break;
    }
    if (got == 0)
      break;
    ssize_t done = 0;
    while (done < got) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR)
        continue;
      if (put < 0)
        break;
      done += put;
    }
    if (done < got) {
      result = Fail(SystemError("write", destination, errno));
      break;
    }
  }
  if (::close(out) != 0 && result)
    result = Fail(SystemError("close", destination, errno));
  ::close(in);
  return result;
}

Result<> copySymlink(const std::string& source, const std::string& destination) {
  std::error_code error;
  const std::string text = std::filesystem::read_symlink(source, error).string();
  if (error)
    return Fail(Errorf("readlink {}: {}", source, error.message()));
  struct stat existing {};
  if (::lstat(destination.c_str(), &existing) == 0) {
    if (::unlink(destination.c_str()) != 0 && ::rmdir(destination.c_str()) != 0) {
      return Fail(
          Wrapf("failed to remove existing file: {}", SystemError("remove", destination, errno)));
    }
  } else if (errno != ENOENT && errno != ENOTDIR) {
    return Fail(Wrapf("failed to check if destination exists: {}",
                      SystemError("lstat", destination, errno)));
  }
  if (retryInterrupted([&] { return ::symlink(text.c_str(), destination.c_str()); }) != 0) {
    return Fail(Errorf("symlink {} {}: {}", text, destination, std::strerror(errno)));
  }
  return {};
}

class copyModifier : public oci::SpecModifier {
 public:
  copyModifier(std::shared_ptr<const logger::Interface> logger, std::string bundleDir)
      : logger_(std::move(logger)), bundleDir_(std::move(bundleDir)) {}

  Result<> Modify(oci::Specification& spec) const override {
    const auto locator =
        lookup::NewDirectoryLocator({lookup::WithLogger(logger_), lookup::WithCount(1),
                                     lookup::WithSearchPaths({"/usr/local", "/opt"})});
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
    const std::string& source = located->front();
    const auto destination = securejoin::SecureJoinVFS(rootPath(spec), source);
    if (!destination)
      return Fail(destination.error());
    return CopyDirectory(source, *destination);
  }

 private:
  // The low-level runtime takes a relative root from the bundle directory, wherever it was
  // started; a copy into the working directory's "rootfs" would land outside the container.
  std::string rootPath(const oci::Specification& spec) const {
    const std::string root = spec["root"]["path"].get<std::string>();
    if (root.starts_with("/") || bundleDir_.empty())
      return root;
    return lookup::JoinPath({bundleDir_, root});
  }

  std::shared_ptr<const logger::Interface> logger_;
  std::string bundleDir_;
};

}  // namespace

std::shared_ptr<const oci::SpecModifier> NewCopyModifier(
    std::shared_ptr<const logger::Interface> logger, std::string bundleDir) {
  return std::make_shared<copyModifier>(std::move(logger), std::move(bundleDir));
}

Result<> RemoveSymlinkOrDirectory(const std::string& path) {
  const auto info = statOf(path, false);
  if (!info)
    return Fail(Wrapf("failed to lstat source: {}", info.error()));
  if (S_ISLNK(info->st_mode)) {
    if (::unlink(path.c_str()) != 0) {
      return Fail(Wrapf("failed to remove symlink: {}", SystemError("remove", path, errno)));
    }
    return {};
  }
  if (S_ISDIR(info->st_mode)) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
    if (error)
      return Fail(Errorf("failed to remove directory: {}", error.message()));
    return {};
  }
  return Fail(Errorf("source is neither a symlink nor a directory: {}", path));
}

Result<> CopyDirectory(const std::string& source, const std::string& destination) {
  (void)RemoveSymlinkOrDirectory(destination);  // a missing destination is the usual case
  const auto info = statOf(source, true);
  if (!info)
    return Fail(info.error());
  if (auto made = makeDirectoryLike(destination, *info); !made)
    return made;
  // The walk starts with the source itself, not following it: a source that is a link to a
  // directory turns the destination into the same link.
  const auto self = statOf(source, false);
  if (!self)
    return Fail(self.error());
  if (!S_ISDIR(self->st_mode))
    return CopyFile(source, destination);
  return copyTree(source, destination);
}

Result<> CopyFile(const std::string& source, const std::string& destination) {
  const auto info = statOf(source, false);
  if (!info)
    return Fail(info.error());
  Result<> created;
  if (S_ISLNK(info->st_mode)) {
    created = copySymlink(source, destination);
  } else if (S_ISCHR(info->st_mode) || S_ISBLK(info->st_mode)) {
    const mode_t type = info->st_mode & S_IFMT;
    if (::mknod(destination.c_str(), type | (info->st_mode & 0777), info->st_rdev) != 0) {
      created = Fail(SystemError("mknod", destination, errno));
    }
  } else if (S_ISREG(info->st_mode)) {
    created = copyInternal(source, destination);
  }
  if (!created)
    return created;
  if (auto owned = ownAs(destination, *info); !owned)
    return owned;
  if (S_ISLNK(info->st_mode))
    return {};
  return modeAs(destination, *info);
}

}  // namespace vxu::modifier
