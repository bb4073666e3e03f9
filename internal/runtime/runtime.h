// The runtime shim as a whole: load the configuration, switch logging, pick the runtime for the
// command at hand and hand it the unchanged command line.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/runtime/logger.h"

namespace vxu::runtime {

class Interface {
 public:
  virtual ~Interface() = default;
  // `args` is the whole command line, program name first. Does not return when the low-level
  // runtime is started.
  virtual Result<> Run(const std::vector<std::string>& args) = 0;
};

class rt : public Interface {
 public:
  Result<> Run(const std::vector<std::string>& args) override;

  template <typename... Args>
  void Errorf(logger::FormatAt format, Args&&... args) const {
    logger->Errorf(format, std::forward<Args>(args)...);
  }

  std::shared_ptr<Logger> logger;
  // Kept for the shape of the record; nothing sets it and it has no effect.
  std::string modeOverride;
};

using Option = std::function<void(rt&)>;

// Without options the runtime logs text lines to standard error at info level until the
// configuration says otherwise.
std::shared_ptr<Interface> New(const std::vector<Option>& opts = {});

}  // namespace vxu::runtime
