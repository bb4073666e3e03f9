// The CDI mode's injection: named CDI devices taken from the specification files of the host's
// CDI directories, or every device of a specification held in memory.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "internal/oci/spec.h"
#include "pkg/cdi/spec.h"

namespace vxu::modifier::cdi {

struct ModifierOptions {
  std::shared_ptr<const logger::Logger> logger;  // null: the default logger
  std::vector<std::string> specDirs;
  std::vector<std::string> devices;  // fully qualified names
  std::optional<vxu::cdi::Spec> cdiSpec;
};

// With a specification: the modifier that applies all of it, whatever devices are named. Else,
// with devices: the modifier that injects them from the specification directories, read when it
// is applied. Else no modifier and no error.
Result<std::shared_ptr<const oci::SpecModifier>> New(ModifierOptions options);

}  // namespace vxu::modifier::cdi
