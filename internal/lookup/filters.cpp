#include "internal/lookup/filters.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>

#include "internal/base/system_error.h"

namespace vxu::lookup {
namespace {

// The name of the call used goes into the error, so the text tells whether the link or its target
// was examined.
Result<struct stat> statPath(const std::string& path, bool followLinks) {
  struct stat info {};
  const int status = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
  if (status != 0)
    return Fail(SystemError(followLinks ? "stat" : "lstat", path, errno));
  return info;
}

// AssertFile on the result of one stat, which the executable check reuses.
Result<struct stat> fileInfo(const std::string& path) {
  auto info = statPath(path, true);
  if (!info)
    return Fail(Errorf("error getting info for {}: {}", path, info.error()));
  // Only directories are refused, so devices, sockets and pipes pass as files. A link to a
  // directory is refused too, since its target was examined.
  if (S_ISDIR(info->st_mode))
    return Fail(Errorf("specified path '{}' is a directory", path));
  return info;
}

std::unexpected<Error> notDirectory(const std::string& path) {
  return Fail(Errorf("specified path '{}' is not a directory", path));
}

std::unexpected<Error> notCharDevice(const std::string& path) {
  return Fail(Errorf("{} is not a char device", path));
}

Result<> executableByMode(const std::string& path, mode_t mode) {
  if ((mode & 0111) == 0)
    return Fail(Errorf("specified file '{}' is not executable", path));
  return {};
}

}  // namespace

Result<> AssertFile(const std::string& path) {
  if (auto info = fileInfo(path); !info)
    return Fail(info.error());
  return {};
}

Result<> AssertDirectory(const std::string& path) {
  const auto info = statPath(path, true);
  if (!info)
    return Fail(Errorf("error getting info for {}: {}", path, info.error()));
  if (!S_ISDIR(info->st_mode))
    return notDirectory(path);
  return {};
}

Result<> AssertDirectoryOfType(const std::string& path, unsigned char type) {
  if (type == DT_UNKNOWN || type == DT_LNK)
    return AssertDirectory(path);
  if (type != DT_DIR)
    return notDirectory(path);
  return {};
}

Result<> AssertCharDevice(const std::string& path) {
  const auto info = statPath(path, false);
  // Kept as written (without the path, unlike the other filters): callers match this text.
  if (!info)
    return Fail(Errorf("error getting info: {}", info.error()));
  if (!S_ISCHR(info->st_mode))
    return notCharDevice(path);
  return {};
}

Result<> AssertCharDeviceOfType(const std::string& path, unsigned char type) {
  if (type == DT_UNKNOWN)
    return AssertCharDevice(path);
  if (type != DT_CHR)
    return notCharDevice(path);
  return {};
}

Result<> AssertExecutable(const std::string& path) {
  const auto info = fileInfo(path);
  if (!info)
    return Fail(info.error());
  return executableByMode(path, info->st_mode);
}

Result<> AssertExecutableOfMode(const std::string& path, mode_t mode) {
  if (!S_ISREG(mode))
    return AssertExecutable(path);
  return executableByMode(path, mode);
}

}  // namespace vxu::lookup
