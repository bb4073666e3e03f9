// The "hook" command of vxu-ctk: the hook program's commands under vxu-ctk, for CDI
// specifications whose hook path is vxu-ctk, and the tracker hooks of generated specifications.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/cli/reach.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::hook {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach& reach);

}  // namespace vxu::ctk::hook
