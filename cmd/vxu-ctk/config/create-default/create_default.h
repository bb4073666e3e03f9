// "vxu-ctk config default": the default configuration file, written to standard output or a file.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/cli/action.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::config::createdefault {

// Adds the command below `parent`; `parentBefore` is the parent command's check, which runs first
// as it does for all of the parent's subcommands.
void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger,
                cli::Action parentBefore);

}  // namespace vxu::ctk::config::createdefault
