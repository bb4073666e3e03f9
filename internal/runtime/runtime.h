// The runtime shim as a whole: load the configuration, switch logging, pick the runtime for the
// command at hand and hand it the unchanged command line.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/oci/shim_command.h"
#include "internal/runtime/logger.h"

namespace vxu::runtime {

struct RuntimeOptions {
  // Null: text lines to standard error at info level until the configuration says otherwise.
  std::shared_ptr<Logger> logger;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});

  // Does not return when the low-level runtime is started; a failure has been logged, and written
  // to the log files, when it returns.
  Result<> Run(const oci::ShimCommand& command) const;

 private:
  std::shared_ptr<Logger> logger_;
};

}  // namespace vxu::runtime
