// Narrowing a discoverer's devices to the selected ones.
#pragma once

#include <set>
#include <string>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"

namespace vxu::discover {

class Filter {
 public:
  virtual ~Filter() = default;
  virtual bool DeviceIsSelected(const Device& device) const = 0;
};

// Selects the devices whose container path is in `paths`.
std::shared_ptr<const Filter> NewSelectDeviceByPath(std::set<std::string> paths);

// Devices of `inner` that `filter` selects (all of them without a filter); every device left out
// is logged. The other operations are those of `inner`.
DiscoverPtr NewFiltered(std::shared_ptr<const logger::Logger> logger, DiscoverPtr inner,
                        std::shared_ptr<const Filter> filter);

}  // namespace vxu::discover
