// Giving back the devices that the device tracker holds for a container whose creation failed.
#pragma once

#include "internal/oci/shim_command.h"

namespace vxu::cmd {

// After a failed invocation of `command`: a create, the one command that reserves, gives back the
// reservations of the container named by its last argument. Any other
// command leaves the tracker and its lock file alone, since its last argument may name a running
// container (state, kill ... SIGNAL) or be no container at all. The outcome is not examined: the
// tracker prints its own messages, and the runtime exits with status 1 whatever happens here.
void ReleaseAfterFailure(const oci::ShimCommand& command);

}  // namespace vxu::cmd
