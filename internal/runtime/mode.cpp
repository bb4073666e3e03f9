/*
 * Settles the mode of a container from its configuration and request, and names the modifiers that
 * mode is built from.
 */
#include "internal/runtime/mode.h"

namespace vxu::runtime {

std::string ResolveAutoMode(const std::shared_ptr<const logger::Logger>& logger,
                            const std::string& mode, const config::image::ContainerRequest& image) {
  if (mode != "auto") {
    logger->Infof("Using requested mode '{}'", mode);
    return mode;
  }
  const std::string resolved = image.OnlyFullyQualifiedCDIDevices() ? "cdi" : "legacy";
  logger->Infof("Auto-detected mode as '{}'", resolved);
  return resolved;
}

std::vector<std::string> SupportedModifierTypes(const std::string& mode) {
  if (mode == "cdi")
    return {"mode"};
  // An unknown mode lands here too, but newSpecModifier has by then failed on it in
  // newModeModifier.
  return {"feature-gated", "graphics", "mode"};
}

}  // namespace vxu::runtime
