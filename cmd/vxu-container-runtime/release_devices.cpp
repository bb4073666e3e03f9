/*
 * Releases device reservations through a newly built tracker, by the last command-line argument,
 * once the create check has passed.
 */
#include "cmd/vxu-container-runtime/release_devices.h"

#include "internal/oci/args.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::cmd {

void releaseAfterFailure(const std::vector<std::string>& args) {
  if (!oci::HasCreateSubcommand(args))
    return;
  [[maybe_unused]] const auto released = vxutracker::NewVXUTracker().ReleaseVXUs(args.back());
}

}  // namespace vxu::cmd
