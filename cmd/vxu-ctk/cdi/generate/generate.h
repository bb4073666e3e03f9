// "vxu-ctk cdi generate": the CDI specification of the host's VXU devices, written to a file or to
// standard output.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/logger/logger.h"
#include "internal/qovxu/qovxu.h"
#include "pkg/cdi/spec.h"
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
  // Each device's edits get the hooks that reserve it in the tracker for the container; unless
  // given, the configuration's "vxu-ctk.cdi-tracker-hooks" decides.
  bool tracker = false;
  bool trackerGiven = false;
};

// The checks before generating; normalises the format and the mode, resolves the hook path and
// takes the format from the output file's extension unless one was given.
Result<> ValidateFlags(const std::shared_ptr<const logger::Logger>& logger, Options& opts);

// Adds to each device entry the tracker hooks of the tracker devices whose DRM nodes it injects
// (`vxus`, the tracker's enumeration): a createRuntime hook reserving them and a poststop hook
// releasing the container, both run by `ctkPath`. The hooks name a device by its tracker index,
// not by its unique id: the index is what the tracker's state is keyed by and checks against
// the host (a changed host makes the tracker refuse every reservation until it is reset, and the
// boot unit writes the specification afresh), while a unique id names every compute partition
// of a device at once, partitions that the entry does not inject. An entry that no tracker
// device owns is warned about and gets no hooks.
void AddTrackerHooks(const std::shared_ptr<const logger::Logger>& logger,
                     std::vector<vxu::cdi::Device>& devices,
                     const std::vector<qovxu::DeviceInfo>& vxus, const std::string& ctkPath);

// The specification, merged device "all" included, not yet written.
Result<q7100cdi::spec::Spec> GenerateSpec(const std::shared_ptr<const logger::Logger>& logger,
                                          const Options& opts);

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

}  // namespace vxu::ctk::cdi::generate
