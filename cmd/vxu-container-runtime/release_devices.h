// Giving back the devices that the device tracker holds for a container whose creation failed.
#pragma once

#include <string>

namespace vxu::cmd {

// The outcome is not examined: the tracker prints its own messages, and the runtime exits with
// status 1 whatever happens here.
void releaseContainerDevices(const std::string& containerId);

}  // namespace vxu::cmd
