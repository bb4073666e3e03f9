// Removes the prestart hooks of an older runtime hook program from a container's specification:
// the shim injects everything itself, and running both would inject twice.
#pragma once

#include <memory>

#include "internal/logger/logger.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

std::shared_ptr<const oci::SpecModifier> NewZMRContainerRuntimeHookRemover(
    std::shared_ptr<const logger::Logger> logger);

// True when the hook's program (the last element of its path) is one of the runtime hook
// programs this remover recognises.
bool isZMRContainerRuntimeHook(const nlohmann::ordered_json& hook);

}  // namespace vxu::modifier
