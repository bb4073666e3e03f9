// What the host brings before the toolkit does anything: the driver, the device nodes of its
// devices and the management tool.
#pragma once

#include <memory>
#include <vector>

#include "cmd/vxu-ctk/info/report.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::info {

// "driver", "devices" and "qo-smi".
std::vector<Check> HostChecks(const std::shared_ptr<const logger::Logger>& logger);

}  // namespace vxu::ctk::info
