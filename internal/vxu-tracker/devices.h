// What the tracker knows of the host's devices: the enumerated VXU list (whose positions are the
// VXU indices) and the map from unique ids to indices, read afresh on every call; and the two
// routines that compare and rebuild the recorded state from it.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/qovxu/qovxu.h"
#include "internal/vxu-tracker/state.h"

namespace vxu::vxutracker {

using uniqueIdIndexMap = qovxu::UniqueIdIndexMap;

struct deviceSource {
  std::function<Result<std::vector<qovxu::DeviceInfo>>()> vxus;
  std::function<Result<uniqueIdIndexMap>()> uniqueIdToIndices;
};

// The devices of this host, read through sysfs.
deviceSource hostDevices();

// A fresh, disabled state built from the devices present now: all shared, no holders.
Result<> initializeVXUTrackerFrom(const deviceSource& devices,
                                  const std::function<Result<>(const vxu_tracker_data_t&)>& write);

// True when the recorded devices are still the host's; otherwise prints that the tracker needs a
// reset and returns false.
Result<bool> validateVXUsInfoFrom(const deviceSource& devices,
                                  const std::map<int, qovxu::DeviceInfo>& recorded);

}  // namespace vxu::vxutracker
