// Removes the prestart hooks of an older runtime hook program from a container's specification:
// the shim injects everything itself, and running both would inject twice.
#pragma once

#include <memory>

#include "internal/logger/logger.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

std::shared_ptr<const oci::SpecModifier> NewZMRContainerRuntimeHookRemover(
    std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::modifier
