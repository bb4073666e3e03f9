/*
 * Registers the create-symlinks and chmod hooks as subcommands of one parent, both sharing the
 * logger passed in.
 */
#include "cmd/vxu-cdi-hook/commands/commands.h"

#include "cmd/vxu-cdi-hook/chmod/chmod.h"
#include "cmd/vxu-cdi-hook/create-symlinks/create_symlinks.h"

namespace vxu::cdihook::commands {

void AddCommands(CLI::App& parent, const std::shared_ptr<const logger::Logger>& logger) {
  create_symlinks::AddCommand(parent, logger);
  chmod::AddCommand(parent, logger);
}

}  // namespace vxu::cdihook::commands
