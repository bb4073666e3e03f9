// The toolkit's own set-up: its configuration file, the device tracker's state and the program
// that the hooks it injects run.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/vxu-ctk/info/report.h"
#include "internal/base/error.h"
#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::info {

// "config": the file the programs read (`path`) and whether `loaded` came from it; the defaults
// stand in for a file that does not exist.
Check ConfigCheck(const std::string& path, const Result<config::Config>& loaded);

// "tracker": whether it is used and enabled, whether its state is valid and records the host's
// devices, and whether it holds devices for containers that no longer exist.
Check TrackerCheck(const vxutracker::TrackerFiles& files);

// "hook": the program that the injected hooks run, as configured.
Check HookCheck(const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg);

}  // namespace vxu::ctk::info
