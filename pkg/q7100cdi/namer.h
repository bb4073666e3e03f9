// How CDI device entries are named: by the tool's index ("0"), by a typed index ("kpx0") or by the
// device's unique identifier ("kpx-<unique id>"). Several strategies give several entries for one
// device.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/base/error.h"

namespace vxu::q7100cdi {

// One naming strategy; the strategies of NewDeviceNamer, or a namer of a test.
class DeviceNamer {
 public:
  virtual ~DeviceNamer() = default;
  // The name of the device at `index` (as the tool prints it) whose unique identifier is `uuid`;
  // an empty name gives the device no entry for this namer.
  virtual Result<std::string> GetDeviceName(const std::string& index,
                                            const std::string& uuid) const = 0;
};

// The namers in the order their names are given.
struct DeviceNamers {
  std::vector<std::shared_ptr<const DeviceNamer>> namers;

  // Every namer's name, empty names left out; "no names defined" when none is left.
  Result<std::vector<std::string>> GetDeviceNames(const std::string& index,
                                                  const std::string& uuid) const;
};

// "index", "type-index" or "uuid", matched exactly; anything else is
// "invalid device name strategy: %v".
Result<std::shared_ptr<const DeviceNamer>> NewDeviceNamer(std::string_view strategy);

}  // namespace vxu::q7100cdi
