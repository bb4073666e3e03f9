// "vxu-ctk cdi transform root": a CDI specification moved from one root file system to another,
// on the host side or on the container side.
#pragma once

#include <CLI/CLI.hpp>
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "internal/base/error.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::cdi::transform::root {

// The command's flags.
struct Options {
  std::string from;
  std::string input = "-";
  std::string output;
  std::string relativeTo = "host";
  std::string to;
};

// "host" or "container", exactly.
Result<> ValidateFlags(const Options& opts);

// Reads the specification (from `in` when the input is "-"), re-roots it and writes it to the
// output file, or to `out` when there is none.
Result<> Run(const Options& opts, std::istream& in, std::ostream& out);

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::ctk::cdi::transform::root
