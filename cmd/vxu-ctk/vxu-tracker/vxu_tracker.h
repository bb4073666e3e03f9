// "vxu-ctk vxu-tracker": the administrator's interface to the host-wide device tracker, and the
// release that every container's poststop hook runs. Every command of it requires root.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/cli/reach.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::vxu_tracker {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger, cli::Reach& reach);

}  // namespace vxu::ctk::vxu_tracker
