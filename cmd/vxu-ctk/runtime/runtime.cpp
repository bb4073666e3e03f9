/*
 * Hangs the "runtime" group on the parent command and fills it with the configure subcommand.
 */
#include "cmd/vxu-ctk/runtime/runtime.h"

#include "cmd/vxu-ctk/runtime/configure/configure.h"
#include "internal/cli/action.h"

namespace vxu::ctk::runtime {

// The reach goes unread, so the group is added whatever it holds.
void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach&) {
  CLI::App& group = cli::NewGroup(
      parent, "runtime", "A collection of runtime-related utilities for the ZMR Container Toolkit");
  configure::AddCommand(group, std::move(logger));
}

}  // namespace vxu::ctk::runtime
