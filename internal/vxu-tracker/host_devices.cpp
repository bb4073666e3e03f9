#include "internal/qovxu/qovxu.h"
#include "internal/vxu-tracker/devices.h"

namespace vxu::vxutracker {

deviceSource hostDevices() {
  return deviceSource{
      .enumerate = []() -> Result<enumeratedDevices> {
        auto found = qovxu::EnumerateWithFS(qovxu::DefaultFileSystem);
        if (!found)
          return Fail(found.error());
        return enumeratedDevices{.vxus = std::move(found->Devices),
                                 .uniqueIds = std::move(found->UniqueIds)};
      },
  };
}

}  // namespace vxu::vxutracker
