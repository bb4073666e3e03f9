#include "internal/qovxu/qovxu.h"
#include "internal/vxu-tracker/devices.h"

namespace vxu::vxutracker {

deviceSource hostDevices() {
  return deviceSource{
      .vxus = [] { return qovxu::GetQoVXUsWithFS(qovxu::DefaultFileSystem); },
      .uniqueIdToIndices =
          [] { return qovxu::GetUniqueIdToDeviceIndexMapWithFS(qovxu::DefaultFileSystem); },
  };
}

}  // namespace vxu::vxutracker
