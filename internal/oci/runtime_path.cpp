/*
 * Runs a known executable by putting its path where the caller's program name stood, and can check
 * such a path before building a runtime for it.
 */
#include "internal/oci/runtime_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "internal/base/system_error.h"
#include "internal/oci/runtime_syscall_exec.h"

namespace vxu::oci {

Result<> PathRuntime::Exec(const std::vector<std::string>& args) const {
  std::vector<std::string> runtimeArgs{path_};
  // An empty list has no program name to skip, and begin() + 1 would be past its end.
  if (args.size() > 1)
    runtimeArgs.insert(runtimeArgs.end(), args.begin() + 1, args.end());
  // The process is replaced: what the log holds back must be in its files first.
  logger_->Flush();
  return execRuntime_->Exec(runtimeArgs);
}

Result<std::shared_ptr<const Runtime>> NewRuntimeForPath(
    std::shared_ptr<const logger::Logger> logger, const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return Fail(Errorf("invalid path '{}': {}", path, SystemError("stat", path, errno)));
  }
  // One execute bit of the three is enough: 0711 & 0111 is 0111, 0644 & 0111 is 0.
  if (S_ISDIR(info.st_mode) || (info.st_mode & 0111) == 0) {
    return Fail(Errorf("specified path '{}' is not an executable file", path));
  }
  return std::make_shared<const PathRuntime>(std::move(logger), path,
                                             std::make_shared<const SyscallExec>());
}

}  // namespace vxu::oci
