// "vxu-ctk cdi list": the qualified names of the CDI devices that the specification directories
// provide.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::cdi::list {

// Prints one name per line on `out`, in byte order; problems of single files are warnings.
Result<> run(const std::shared_ptr<const logger::Logger>& logger,
             const std::vector<std::string>& specDirs, std::ostream& out);

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::ctk::cdi::list
