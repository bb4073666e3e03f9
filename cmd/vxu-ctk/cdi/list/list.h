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

enum class Format { Text, Json };

// Prints the devices on `out` in byte order of their names: one name per line, or one JSON object
// {"devices": [{"name", "kind", "device", "spec"}...], "errors": [{"spec", "error"}...]} with the
// problems of single files, which are warnings on the log as well.
Result<> Run(const std::shared_ptr<const logger::Logger>& logger,
             const std::vector<std::string>& specDirs, std::ostream& out,
             Format format = Format::Text);

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::ctk::cdi::list
