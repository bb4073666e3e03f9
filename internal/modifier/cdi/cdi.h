// The CDI mode's injection: named CDI devices taken from the specification files of the host's
// CDI directories, or every device of a specification held in memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "internal/oci/spec.h"
#include "pkg/cdi/spec.h"

namespace vxu::modifier::cdi {

struct builder {
  std::shared_ptr<const logger::Logger> logger;
  std::vector<std::string> specDirs;
  std::vector<std::string> devices;  // fully qualified names
  std::optional<vxu::cdi::Spec> cdiSpec;
};

using Option = std::function<void(builder&)>;
Option WithLogger(std::shared_ptr<const logger::Logger> logger);
Option WithDevices(std::vector<std::string> devices);
Option WithSpecDirs(std::vector<std::string> specDirs);
Option WithSpec(vxu::cdi::Spec spec);

// With a specification: the modifier that applies all of it, whatever devices are named. Else,
// with devices: the modifier that injects them from the specification directories, read when it
// is applied. Else no modifier and no error.
Result<std::shared_ptr<const oci::SpecModifier>> New(const std::vector<Option>& opts);

}  // namespace vxu::modifier::cdi
