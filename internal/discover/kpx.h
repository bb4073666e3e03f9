// The discoverers that make up a VXU container: the common nodes, driver directory, groups and
// hooks every such container receives, and the DRM and InfiniBand nodes of what it selected.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"

namespace vxu::discover {

// The card and render nodes of the selected PCI devices, found under `devRoot`.
Result<DiscoverPtr> NewDRMNodesDiscoverer(std::shared_ptr<const logger::Interface> logger,
                                          const std::vector<std::string>& busIDs,
                                          const std::string& devRoot);

// The InfiniBand nodes that MOFED images use.
DiscoverPtr NewMOFEDDiscoverer(std::shared_ptr<const logger::Interface> logger,
                               const std::string& driverRoot);

// /dev/kfd, /dev/mkfd and /dev/mem; the tarvex directory (when `mountTarvex`); the device groups;
// the link of /opt/tarvex to /usr/local/tarvex when the host has the latter; and, when the
// container asks for VXU_VISIBLE_DEVICES, the poststop hook that returns its devices to the
// tracker. `env` is null for CDI generation, whose specifications carry no release hook.
using Environment = std::map<std::string, std::string, std::less<>>;
Result<DiscoverPtr> NewCommonKPXDiscoverer(std::shared_ptr<const logger::Interface> logger,
                                           const std::string& hookPath,
                                           const lookup::root::Driver& driver, bool mountTarvex,
                                           const Environment* env, const std::string& containerID);

}  // namespace vxu::discover
