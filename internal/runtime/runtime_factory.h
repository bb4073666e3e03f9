// Choosing the runtime for one invocation: the low-level runtime itself for every command but
// create, and for create a runtime that modifies the bundle's specification first.
#pragma once

#include <memory>

#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"
#include "internal/oci/runtime.h"
#include "internal/oci/shim_command.h"

namespace vxu::runtime {

// The runtime for `command`. Commands other than create need nothing but the low-level runtime,
// so nothing else is read for them; only an exec looks for the groups that its container's create
// recorded (one open of a file that is missing for every other container).
Result<std::shared_ptr<const oci::Runtime>> NewZMRContainerRuntime(
    const std::shared_ptr<const logger::Logger>& logger, config::Config& cfg,
    const oci::ShimCommand& command, const std::shared_ptr<const lookup::root::Driver>& driver);

}  // namespace vxu::runtime
