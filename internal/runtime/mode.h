// The injection mode of one container: the configured mode, with "auto" decided from what the
// container requests.
#pragma once

#include <memory>
#include <string>

#include "internal/config/image/image.h"
#include "internal/logger/logger.h"

namespace vxu::runtime {

// "cdi" when the configured mode is "auto" and every requested device is a fully qualified CDI
// name; "legacy" for any other "auto"; any other mode unchanged.
std::string ResolveAutoMode(const std::shared_ptr<const logger::Logger>& logger,
                            const std::string& mode, const config::image::ContainerRequest& image);

// The names of the modifier list of a mode, in order: "mode" stands for the mode's own modifier.
std::vector<std::string> SupportedModifierTypes(const std::string& mode);

}  // namespace vxu::runtime
