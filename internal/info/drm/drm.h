// The DRM device nodes of one PCI device, named by the entries of its sysfs "drm" directory.
#pragma once

#include <string>
#include <vector>

#include "internal/base/error.h"

namespace vxu::info::drm {

inline constexpr std::string_view PciDevicesDir = "/sys/bus/pci/devices";

// "/dev/dri/<entry>" for each entry of <PciDevicesDir>/<busID>/drm in lexical order (card1,
// controlD65, renderD129, ...); a device without that directory has none. Only a malformed
// pattern is an error.
Result<std::vector<std::string>> GetDeviceNodesByBusID(
    const std::string& busID, const std::string& devicesDir = std::string(PciDevicesDir));

}  // namespace vxu::info::drm
