// The "runtime" command group of vxu-ctk.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/cli/reach.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::runtime {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach& reach);

}  // namespace vxu::ctk::runtime
