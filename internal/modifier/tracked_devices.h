// The tracker's names for the devices that the device modifier injects.
//
// The two number devices differently: the device modifier numbers the PCI devices bound to the
// driver by their position among them, while the tracker numbers VXU devices (whole PCI devices
// and compute partitions, grouped by unique id) by their VXU index. So "1" is not the same device
// for both on a partitioned host, and a bus ID is no name at all for the tracker. The one link
// that holds on every host is the device node: an injected PCI device brings the card and render
// nodes of its own sysfs "drm" directory, and the tracker enumerates that directory as one
// record, under the same node paths. An injected PCI device is therefore the tracker device that
// owns one of its DRM nodes. On a partitioned device that is the partition whose nodes sit in the
// PCI directory; the other partitions have nodes of their own, are not injected, and stay free.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/qovxu/qovxu.h"

namespace vxu::modifier {

// One PCI device selected for injection and the DRM node paths injected for it.
struct InjectedDevice {
  std::string busID;
  std::vector<std::string> drmNodes;
};

struct TrackedDevices {
  std::vector<int> indices;            // VXU indices, ascending, each once
  std::vector<std::string> untracked;  // bus IDs of which the tracker has no record, in order
  // The tracker's enumeration the indices come from, for the reservation to use rather than read
  // the host again; null when nothing was read.
  std::shared_ptr<const qovxu::Enumeration> enumeration;
  bool operator==(const TrackedDevices&) const = default;
};

// The VXU indices in `vxus` (the tracker's enumeration) of the records that own a node of each
// injected device.
TrackedDevices trackedDevicesOf(const std::vector<qovxu::DeviceInfo>& vxus,
                                const std::vector<InjectedDevice>& injected);

// The same on this host: the tracker's VXU devices are read from sysfs. Nothing is read when
// nothing is injected.
Result<TrackedDevices> TrackedDevicesOf(const std::vector<InjectedDevice>& injected);

}  // namespace vxu::modifier
