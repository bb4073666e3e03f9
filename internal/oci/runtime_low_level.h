// Finding the low-level runtime among the configured candidates.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/logger/logger.h"
#include "internal/oci/runtime.h"
#include "internal/oci/runtime_path.h"

namespace vxu::oci {

// The first candidate, in order, that is an executable in the search directories (or, for a name
// with a "/", at that path). With the debug level on, every step of the search is logged.
Result<std::string> FindRuntime(const std::shared_ptr<const logger::Logger>& logger,
                                const std::vector<std::string>& candidates);

// The runtime at the path found; its path names it to the tracker, which asks it later whether a
// container that holds devices still exists.
Result<std::shared_ptr<const PathRuntime>> NewLowLevelRuntime(
    const std::shared_ptr<const logger::Logger>& logger,
    const std::vector<std::string>& candidates);

}  // namespace vxu::oci
