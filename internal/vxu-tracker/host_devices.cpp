#include "internal/qovxu/qovxu.h"
#include "internal/vxu-tracker/devices.h"

namespace vxu::vxutracker {

DeviceSource HostDevices() {
  return []() -> Result<EnumeratedDevices> {
    auto found = qovxu::EnumerateWithFS(qovxu::DefaultFileSystem);
    if (!found)
      return Fail(found.error());
    return EnumeratedDevices{.vxus = std::move(found->Devices),
                             .uniqueIds = std::move(found->UniqueIds)};
  };
}

}  // namespace vxu::vxutracker
