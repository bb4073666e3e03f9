#include "internal/runtime/log_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "internal/base/path.h"
#include "internal/base/system_error.h"

namespace vxu::runtime {
namespace {

// Like `mkdir -p` with mode 0755 (reduced by the umask) for every directory it makes.
bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Result<> createParents(const std::string& dir) {
  if (dir == "." || isDirectory(dir))
    return {};
  // Starts at 1 to pass over a leading slash. "/a/b" makes "/a", then, with no slash left, "/a/b"
  // itself.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    const std::string partial = dir.substr(0, slash);
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
      return Fail(SystemError("mkdir", partial, errno));
    }
    if (slash == dir.npos)
      break;
  }
  // EEXIST is also what mkdir reports for a plain file, so the final path is checked to be a
  // directory.
  if (!isDirectory(dir))
    return Fail(SystemError("mkdir", dir, ENOTDIR));
  return {};
}

}  // namespace

Result<std::optional<UniqueFd>> CreateLogFile(const std::string& path) {
  if (path.empty() || path == "/dev/null")
    return std::nullopt;
  const auto open = [&] {
    return UniqueFd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644));
  };
  // Every command of the runtime opens its log file, whose directory is there but the first time:
  // the directories are looked at only when the open fails, and then they give the errors they
  // give when made first.
  if (UniqueFd fd = open(); fd.Valid())
    return fd;
  if (auto made = createParents(DirPath(CleanPath(path))); !made) {
    return Fail(made.error());
  }
  UniqueFd fd = open();
  if (!fd.Valid())
    return Fail(SystemError("open", path, errno));
  return fd;
}

}  // namespace vxu::runtime
