// The runtime that replaces the current process with the program named by the first argument.
#pragma once

#include "internal/oci/runtime.h"

namespace vxu::oci {

class SyscallExec : public Runtime {
 public:
  // execve with the whole list as argument vector and this process's environment; the program is
  // not searched for.
  Result<> Exec(const std::vector<std::string>& args) const override;
};

}  // namespace vxu::oci
