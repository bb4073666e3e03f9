// A runtime is what the shim hands its command line to: in the end, the low-level runtime that
// replaces the current process.
#pragma once

#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::oci {

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Does not return on success when the process is replaced.
  virtual Result<> Exec(const std::vector<std::string>& args) const = 0;
};

}  // namespace vxu::oci
