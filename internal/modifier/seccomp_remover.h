// Removes the seccomp and AppArmor profiles of a legacy-mode container, whose device access the
// default profiles would block.
#pragma once

#include <memory>

#include "internal/logger/logger.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

std::shared_ptr<const oci::SpecModifier> NewSeccompRemover(
    std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::modifier
