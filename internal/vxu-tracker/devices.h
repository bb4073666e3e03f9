// What the tracker knows of the host's devices: the enumerated VXU list (whose positions are the
// VXU indices) and the map from unique ids to indices, read once per operation; and the two
// routines that compare and rebuild the recorded state from it.
#pragma once

#include <functional>
#include <map>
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

// Either both in one reading of the host (`enumerate`), or the list and the map each on its own
// (when `enumerate` is not set).
struct DeviceSource {
  std::function<Result<std::vector<qovxu::DeviceInfo>>()> vxus;
  std::function<Result<UniqueIdIndexMap>()> uniqueIdToIndices;
  std::function<Result<EnumeratedDevices>()> enumerate;

  Result<EnumeratedDevices> read() const;
};

// The devices of this host, read through sysfs and the KFD topology in one pass.
DeviceSource hostDevices();

// One operation's view of the devices: enumerated at the first use and then shared by the
// listing, the unique-id map and the validation, so that all of them see the same host and it
// is read once. An operation that can read it before it takes the lock calls `read` first.
class DeviceSnapshot {
 public:
  explicit DeviceSnapshot(const DeviceSource& source) : source_(source) {}
  const Result<EnumeratedDevices>& read() const {
    if (!devices_)
      devices_.emplace(source_.read());
    return *devices_;
  }

 private:
  const DeviceSource& source_;
  mutable std::optional<Result<EnumeratedDevices>> devices_;
};

// A fresh, disabled state built from the devices: all shared, no holders.
Result<> initializeVXUTrackerFrom(const DeviceSnapshot& devices,
                                  const std::function<Result<>(const TrackerState&)>& write);

// True when the recorded devices are still the host's; otherwise says that the tracker needs a
// reset and returns false.
Result<bool> validateVXUsInfoFrom(const DeviceSnapshot& devices,
                                  const std::map<int, qovxu::DeviceInfo>& recorded,
                                  const MessageSink& say);

}  // namespace vxu::vxutracker
