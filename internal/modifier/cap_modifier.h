// Adds and removes process capabilities (the bounding, effective and permitted sets alike).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

std::shared_ptr<const oci::SpecModifier> NewCapModifier(
    std::shared_ptr<const logger::Logger> logger, std::vector<std::string> toAddCaps,
    std::vector<std::string> toRemoveCaps);

}  // namespace vxu::modifier
