// Narrowing a discoverer's devices to the selected ones.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::discover {

// Selects the devices whose container path is one of the given paths.
class SelectDeviceByPath {
 public:
  explicit SelectDeviceByPath(std::set<std::string> paths) : paths_(std::move(paths)) {}
  bool DeviceIsSelected(const Device& device) const { return paths_.contains(device.Path); }

 private:
  std::set<std::string> paths_;
};

// Devices of `inner` that `filter` selects (all of them without a filter); every device left out
// is logged. The other operations are those of `inner`.
DiscoverPtr NewFiltered(std::shared_ptr<const logger::Logger> logger, DiscoverPtr inner,
                        std::optional<SelectDeviceByPath> filter);

}  // namespace vxu::discover
