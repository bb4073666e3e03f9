// Container edits made from what a discoverer finds, and the specification modifier that applies
// them to a container's OCI specification.
#pragma once

#include <memory>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"
#include "internal/oci/spec.h"
#include "pkg/cdi/container_edits.h"

namespace vxu::edits {

// Device nodes, mounts, hooks and group IDs of the discoverer, in that order, each list in the
// order found. A /dev/mem node from the host is made readable and writable by everybody.
Result<cdi::ContainerEdits> FromDiscoverer(std::shared_ptr<const logger::Logger> logger,
                                           const discover::Discover& discoverer);

// The modifier that logs and applies the discoverer's edits.
Result<std::shared_ptr<const oci::SpecModifier>> NewSpecEdits(
    std::shared_ptr<const logger::Logger> logger, const discover::Discover& discoverer);

}  // namespace vxu::edits
