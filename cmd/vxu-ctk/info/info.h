// "vxu-ctk info": the check an operator runs first on a host: the driver, the device nodes, the
// management tool, the CDI specifications, the engines' files, the toolkit's configuration, the
// device tracker and the hook program, one line each with ok, warn or fail and the fix. Exits 1
// when any check fails.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/cli/reach.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::info {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach& reach);

}  // namespace vxu::ctk::info
