// The hook commands, shared by vxu-cdi-hook and "vxu-ctk hook".
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/logger/logger.h"

namespace vxu::cdihook {

// Adds create-symlinks, then chmod, to `parent`.
void AddCommands(CLI::App& parent, const std::shared_ptr<const logger::Logger>& logger);

}  // namespace vxu::cdihook
