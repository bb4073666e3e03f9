/*
 * Hands a failed create's container ID to the tracker for release; other commands return before a
 * tracker is built.
 */
#include "cmd/vxu-container-runtime/release_devices.h"

#include "internal/vxu-tracker/tracker.h"

namespace vxu::cmd {

void ReleaseAfterFailure(const oci::ShimCommand& command) {
  if (!command.create)
    return;
  [[maybe_unused]] const auto released =
      vxutracker::NewVXUTracker().ReleaseVXUs(command.containerId);
}

}  // namespace vxu::cmd
