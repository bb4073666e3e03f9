// The plugin's preference among the IDs the kubelet could give a container: the IDs it must
// include, then devices on one NUMA node, then the lowest VXU indices, each VXU once before any
// VXU twice (two replicas of one VXU give a container one device).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/deviceplugin/device_list.h"

namespace vxu::deviceplugin {

// `size` IDs out of `available`, all of `mustInclude` among them. IDs the list does not hold or
// that are unhealthy are passed over; the must-include IDs are kept whatever they are. Fails on a
// size outside 1 to the number of available IDs, on more must-include IDs than the size, and on
// too many or too long IDs.
Result<std::vector<std::string>> PreferredAllocation(const DeviceList& devices,
                                                     std::span<const std::string> available,
                                                     std::span<const std::string> mustInclude,
                                                     std::int64_t size);

}  // namespace vxu::deviceplugin
