// What the tracker knows of the host's devices: the enumerated VXU list, whose positions are the
// VXU indices, and the map from unique ids to indices, read once per operation; which indices hold
// the devices a container is given; and the two routines that compare and rebuild the recorded
// state from it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/qovxu/qovxu.h"
#include "internal/vxu-tracker/output.h"
#include "internal/vxu-tracker/state.h"

namespace vxu::vxutracker {

using UniqueIdIndexMap = qovxu::UniqueIdIndexMap;

// The host's devices as one enumeration: the list fails as a whole; the unique-id map may fail
// on its own, and the devices are then tracked without their unique ids.
struct EnumeratedDevices {
  std::vector<qovxu::DeviceInfo> vxus;
  Result<UniqueIdIndexMap> uniqueIds;
};

// One reading of the host's devices.
using DeviceSource = std::function<Result<EnumeratedDevices>()>;

// The devices of this host, read through sysfs and the KFD topology in one pass.
DeviceSource HostDevices();

// One PCI device as a container is given it: its bus id and the DRM node paths given for it.
struct DeviceNodes {
  std::string busID;
  std::vector<std::string> drmNodes;
};

// The VXU indices that hold some devices.
struct HeldIndices {
  std::vector<int> indices;            // ascending, each once
  std::vector<std::string> untracked;  // bus ids of the devices no VXU index holds, in order
  bool operator==(const HeldIndices&) const = default;
};

// The VXU indices of the enumerated devices that own a node of each given device. A PCI device
// and a VXU device are not the same thing: the tracker counts compute partitions as devices of
// their own, grouped by unique id, so a PCI device's position among the driver's devices is no
// VXU index on a partitioned host. The link that holds on every host is the device node: a PCI
// device brings the card and render nodes of its own sysfs "drm" directory, and the enumeration
// records that directory as one device under the same node paths. On a partitioned device that is
// the partition whose nodes sit in the PCI directory; the other partitions have nodes of their
// own and stay free.
HeldIndices IndicesHolding(const std::vector<qovxu::DeviceInfo>& vxus,
                           const std::vector<DeviceNodes>& devices);

// The devices as one operation, or a container's create, sees them: enumerated at the first use
// and then shared by the listing, the unique-id map, the validation and the indices of given
// devices, so that all of them see the same host and it is read once. Copies share the reading.
class DeviceSnapshot {
 public:
  explicit DeviceSnapshot(DeviceSource source)
      : reading_(std::make_shared<Reading>(Reading{.source = std::move(source)})) {}

  const Result<EnumeratedDevices>& Read() const {
    if (!reading_->devices)
      reading_->devices.emplace(reading_->source());
    return *reading_->devices;
  }

  // The indices that hold `devices`; reads nothing when there are none.
  Result<HeldIndices> IndicesOf(const std::vector<DeviceNodes>& devices) const;

 private:
  struct Reading {
    DeviceSource source;
    std::optional<Result<EnumeratedDevices>> devices;
  };
  std::shared_ptr<Reading> reading_;
};

// A fresh, disabled state built from the devices: all shared, no holders.
Result<TrackerState> FreshState(const DeviceSnapshot& devices);

// True when the recorded devices are still the host's; otherwise says that the tracker needs a
// reset and returns false.
Result<bool> ValidateVXUsInfoFrom(const DeviceSnapshot& devices,
                                  const std::map<int, qovxu::DeviceInfo>& recorded,
                                  const MessageSink& say);

}  // namespace vxu::vxutracker
