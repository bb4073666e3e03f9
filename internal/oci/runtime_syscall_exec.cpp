#include "internal/oci/runtime_syscall_exec.h"

#include <unistd.h>

#include <cerrno>

#include "internal/base/system_error.h"

extern char** environ;

namespace vxu::oci {

Result<> SyscallExec::Exec(const std::vector<std::string>& args) const {
  // Kept as written ("cound"): engines show this text to their users as it is.
  if (args.empty())
    return Fail(Errorf("cound not exec '{}': {}", "", ErrnoError(EINVAL)));
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  if (::execve(args[0].c_str(), argv.data(), environ) != 0) {
    return Fail(Errorf("cound not exec '{}': {}", args[0], ErrnoError(errno)));
  }
  return Fail(Errorf("unexpected return from exec '{}'", args[0]));
}

}  // namespace vxu::oci
