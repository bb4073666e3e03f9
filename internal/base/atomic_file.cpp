#include "internal/base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vxu {
namespace {

Error systemError(std::string_view what, const std::string& path, int err) {
  return Errorf("{} {}: {}", what, path, std::strerror(err));
}

mode_t umaskedMode(mode_t mode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mode & ~mask;
}

Result<> writeAll(int fd, std::string_view content, const std::string& path) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Fail(systemError("write", path, errno));
    }
    content.remove_prefix(static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

Result<> WriteFileAtomic(const std::string& path, std::string_view content, mode_t newFileMode) {
  const std::filesystem::path target(path);
  std::string dir = target.parent_path().string();
  if (dir.empty()) dir = ".";

  mode_t mode = umaskedMode(newFileMode);
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  std::string tmpl = dir + "/." + target.filename().string() + ".tmp-XXXXXX";
  // mkostemp creates the file with O_EXCL, so an existing name (or a planted link) is never used.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return Fail(systemError("create temporary file in", dir, errno));

  auto fail = [&](Error err) -> Result<> {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return Fail(std::move(err));
  };
  if (::fchmod(fd, mode) != 0) return fail(systemError("chmod", tmpl, errno));
  if (auto written = writeAll(fd, content, tmpl); !written) return fail(written.error());
  if (::fsync(fd) != 0) return fail(systemError("sync", tmpl, errno));
  if (::close(fd) != 0) {
    ::unlink(tmpl.c_str());
    return Fail(systemError("close", tmpl, errno));
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmpl.c_str());
    return Fail(systemError("rename to", path, err));
  }
  // The directory is not synced: the files replaced here (a bundle's config.json, the tracker's
  // state, engine configurations) only need readers to see the old or the new content, and the
  // containers they describe do not outlive a crash of the host.
  return {};
}

}  // namespace vxu
