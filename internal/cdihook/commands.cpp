/*
 * Registers both hook subcommands on one parent command, handing each of them the same shared
 * logger.
 */
#include "internal/cdihook/commands.h"

#include "internal/cdihook/chmod.h"
#include "internal/cdihook/create_symlinks.h"

namespace vxu::cdihook {

void AddCommands(CLI::App& parent, const std::shared_ptr<const logger::Logger>& logger) {
  AddCreateSymlinksCommand(parent, logger);
  AddChmodCommand(parent, logger);
}

}  // namespace vxu::cdihook
