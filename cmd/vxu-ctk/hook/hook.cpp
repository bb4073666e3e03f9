#include "cmd/vxu-ctk/hook/hook.h"

#include "internal/cdihook/commands.h"
#include "internal/cdihook/tracker_hooks.h"
#include "internal/cli/action.h"

namespace vxu::ctk::hook {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach& reach) {
  CLI::App& hook =
      cli::NewGroup(parent, "hook", "A collection of hooks that may be injected into an OCI spec");
  cdihook::AddCommands(hook, logger, reach);
  // Only vxu-ctk: the tracker is the administrator tool's, and the hook program stays small.
  cdihook::AddTrackerCommands(hook, reach);
}

}  // namespace vxu::ctk::hook
