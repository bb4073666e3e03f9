#include "cmd/vxu-container-runtime/release_devices.h"

namespace vxu::cmd {

void releaseContainerDevices(const std::string& /*containerId*/) {
  // The device tracker (internal/vxu-tracker) is not part of the build yet; its release is called
  // from here once it is, and from nowhere else.
}

}  // namespace vxu::cmd
