/*
 * Puts the hook subcommands on a parent command, asking `reach` by name before building each, so
 * an unwanted one is never set up.
 */
#include "internal/cdihook/commands.h"

#include "internal/cdihook/chmod.h"
#include "internal/cdihook/create_symlinks.h"

namespace vxu::cdihook {

void AddCommands(CLI::App& parent, const std::shared_ptr<const logger::Logger>& logger,
                 cli::Reach& reach) {
  if (reach.Adds(createSymlinksCommand))
    AddCreateSymlinksCommand(parent, logger);
  if (reach.Adds(chmodCommand))
    AddChmodCommand(parent, logger);
}

}  // namespace vxu::cdihook
