// "vxu-ctk cdi transform": the transforms that rewrite an existing CDI specification.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/logger/logger.h"

namespace vxu::ctk::cdi::transform {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::ctk::cdi::transform
