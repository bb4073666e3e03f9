// The discoverers that make up a VXU container: the common nodes, driver directory, groups and
// hooks every such container receives, and the DRM and InfiniBand nodes of what it selected.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"

namespace vxu::discover {

// The card and render nodes under `devRoot` whose container paths are `selectedNodes` (the DRM
// nodes of the selected PCI devices); a non-empty result is found (and logged) once, however
// often it is asked for.
DiscoverPtr NewDRMNodesDiscoverer(std::shared_ptr<const logger::Logger> logger,
                                  std::set<std::string> selectedNodes, const std::string& devRoot);

// The poststop hook, run by `hookPath` (a vxu-ctk), that releases the container's devices in the
// tracker.
Hook TrackerReleaseHook(const std::string& hookPath, const std::string& containerID);

// The InfiniBand nodes that MOFED images use.
DiscoverPtr NewMOFEDDiscoverer(std::shared_ptr<const logger::Logger> logger,
                               const std::string& driverRoot);

// /dev/kfd, /dev/mkfd and /dev/mem; the tarvex directory (when `mountTarvex`); the device groups;
// the link of /opt/tarvex to /usr/local/tarvex when the host has the latter; and, when the
// tracker holds devices for the container `releaseContainerID`, the poststop hook that returns
// them. CDI generation passes no container: its specifications carry no release hook.
DiscoverPtr NewCommonKPXDiscoverer(std::shared_ptr<const logger::Logger> logger,
                                   const std::string& hookPath, const lookup::root::Driver& driver,
                                   bool mountTarvex,
                                   const std::optional<std::string>& releaseContainerID);

}  // namespace vxu::discover
