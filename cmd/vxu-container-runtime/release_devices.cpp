#include "cmd/vxu-container-runtime/release_devices.h"

#include "internal/vxu-tracker/tracker.h"

namespace vxu::cmd {

void releaseContainerDevices(const std::string& containerId) {
  [[maybe_unused]] const auto released = vxutracker::NewVXUTracker().ReleaseVXUs(containerId);
}

}  // namespace vxu::cmd
