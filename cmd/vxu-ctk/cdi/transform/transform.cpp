/*
 * Creates the "transform" group below the given parent and hangs the root transform under it; the
 * group gets no action of its own here.
 */
#include "cmd/vxu-ctk/cdi/transform/transform.h"

#include "cmd/vxu-ctk/cdi/transform/root/root.h"
#include "internal/cli/action.h"

namespace vxu::ctk::cdi::transform {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger) {
  CLI::App& command =
      cli::NewGroup(parent, "transform", "Apply a transform to a CDI specification");
  root::AddCommand(command, std::move(logger));
}

}  // namespace vxu::ctk::cdi::transform
