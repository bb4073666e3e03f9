// The hook commands, shared by vxu-cdi-hook and "vxu-ctk hook".
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/cli/reach.h"
#include "internal/logger/logger.h"

namespace vxu::cdihook {

// Adds create-symlinks, then chmod, to `parent`, as far as `reach` asks for them.
void AddCommands(CLI::App& parent, const std::shared_ptr<const logger::Logger>& logger,
                 cli::Reach& reach);

}  // namespace vxu::cdihook
