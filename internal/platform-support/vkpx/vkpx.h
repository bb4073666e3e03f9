// What one VXU device brings into a container: its DRM device nodes, a hook that recreates their
// /dev/dri/by-path links, and its PCI sysfs directory.
#pragma once

#include <memory>
#include <string>

#include "internal/discover/by_path.h"
#include "internal/discover/discover.h"
#include "internal/logger/levelled.h"
#include "internal/logger/logger.h"
#include "pkg/q7100lib/device/device.h"

namespace vxu::platformsupport::vkpx {

// Filled with designated initialisers: `NewForDevice(device, {.logger = log, .devRoot = "/"})`.
struct Options {
  // A null logger also means the default one.
  std::shared_ptr<const logger::Logger> logger = logger::Default();
  std::string devRoot;
  std::string zmrCDIHookPath;
  // Shared by the devices of one host, so that its by-path links are read once, not per device.
  std::shared_ptr<const discover::ByPathLinks> byPathLinks;
};

// The device's discoverer; each of its findings is computed once. Fails when the device's DRM
// nodes cannot be determined.
Result<discover::DiscoverPtr> NewForDevice(const q7100lib::device::Device& device,
                                           Options options = {});

}  // namespace vxu::platformsupport::vkpx
