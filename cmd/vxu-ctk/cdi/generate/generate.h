// "vxu-ctk cdi generate": the CDI specification of the host's VXU devices, written to a file or to
// standard output.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "pkg/q7100cdi/spec/spec.h"

namespace vxu::ctk::cdi::generate {

// The command's flags, as given and then as validated.
struct Options {
  std::vector<std::string> configSearchPaths;
  std::string output;
  std::string format = "yaml";
  bool formatGiven = false;  // on the command line, as opposed to the default
  std::string mode = "auto";
  std::vector<std::string> deviceNameStrategies = {"index", "uuid"};
  std::vector<std::string> librarySearchPaths;
  std::string zmrCDIHookPath;
  // Accepted for compatibility with existing command lines; nothing reads it.
  std::string ldconfigPath;
  std::string vendor;
  std::string class_ = "kpx";
};

// The checks before generating; normalises the format and the mode, resolves the hook path and
// takes the format from the output file's extension unless one was given.
Result<> validateFlags(const std::shared_ptr<const logger::Logger>& logger, Options& opts);

// The specification, merged device "all" included, not yet written.
Result<q7100cdi::spec::Spec> generateSpec(const std::shared_ptr<const logger::Logger>& logger,
                                          const Options& opts);

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::ctk::cdi::generate
