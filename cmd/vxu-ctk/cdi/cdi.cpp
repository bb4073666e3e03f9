/*
 * Hangs the generate, transform and list subcommands on a new "cdi" group, so that they are
 * reached through the group and not directly from the parent; all three share the caller's logger.
 */
#include "cmd/vxu-ctk/cdi/cdi.h"

#include "cmd/vxu-ctk/cdi/generate/generate.h"
#include "cmd/vxu-ctk/cdi/list/list.h"
#include "cmd/vxu-ctk/cdi/transform/transform.h"
#include "internal/cli/action.h"

namespace vxu::ctk::cdi {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach&) {
  CLI::App& command =
      cli::NewGroup(parent, "cdi",
                    "Provide tools for interacting with Container Device Interface specifications");
  generate::AddCommand(command, logger);
  transform::AddCommand(command, logger);
  list::AddCommand(command, logger);
}

}  // namespace vxu::ctk::cdi
