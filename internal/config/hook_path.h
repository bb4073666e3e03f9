// Where the toolkit program that injected OCI hooks run is found.
#pragma once

#include <memory>
#include <string>

#include "internal/logger/logger.h"

namespace vxu::config {

// The path to put into hooks for the configured `path`: when its last element is "vxu-ctk" the
// toolkit CLI (fallback /usr/bin/vxu-ctk), otherwise the CDI hook program (fallback
// /usr/bin/vxu-cdi-hook). An absolute path is used as it is; anything else is searched for on the
// executable search path, and the fallback is used when nothing is found.
std::string ResolveZMRCDIHookPath(const std::shared_ptr<const logger::Logger>& logger,
                                  const std::string& path);

}  // namespace vxu::config
