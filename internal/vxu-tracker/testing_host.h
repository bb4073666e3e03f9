// A host of fake VXU devices for the tracker's tests and its test driver: device i has the nodes
// /dev/dri/card<i> and /dev/dri/renderD<128+i> and the unique id 0x<1000+i> (hexadecimal).
#pragma once

#include <fmt/format.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "internal/vxu-tracker/devices.h"

namespace vxu::vxutracker::testing {

struct FakeHost {
  std::vector<qovxu::DeviceInfo> vxus;
  UniqueIdIndexMap uniqueIds;
  bool enumerationFails = false;
  bool uniqueIdsFail = false;
  bool enumerationThrows = false;
  mutable int enumerations = 0;
};

inline std::shared_ptr<FakeHost> HostWith(int count) {
  auto host = std::make_shared<FakeHost>();
  for (int i = 0; i < count; ++i) {
    host->vxus.push_back(
        qovxu::DeviceInfo{.DrmDevices = {fmt::format("/dev/dri/card{}", i),
                                         fmt::format("/dev/dri/renderD{}", 128 + i)},
                          .PartitionType = ""});
    host->uniqueIds[fmt::format("0x{:x}", 0x1000 + i)].push_back(i);
    host->uniqueIds[fmt::format("{:x}", 0x1000 + i)].push_back(i);
  }
  return host;
}

// The source reads the host at every enumeration, so a test can change the devices between
// operations; `enumerations` counts them.
inline DeviceSource DevicesOf(std::shared_ptr<const FakeHost> host) {
  return [host]() -> Result<EnumeratedDevices> {
    ++host->enumerations;
    if (host->enumerationThrows)
      throw std::runtime_error("boom");
    if (host->enumerationFails)
      return Fail(Error("no such file or directory"));
    if (host->uniqueIdsFail)
      return EnumeratedDevices{.vxus = host->vxus, .uniqueIds = Fail(Error("no unique ids"))};
    return EnumeratedDevices{.vxus = host->vxus, .uniqueIds = host->uniqueIds};
  };
}

}  // namespace vxu::vxutracker::testing
