// The legacy mode's device injection: the requested VXU devices are checked against the devices
// bound to the driver, the selected ones are reserved in the host-wide tracker, and their nodes,
// sysfs directories, links, groups and hooks are injected.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/config/image/image.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"
#include "internal/modifier/tracked_devices.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

// The tracker reservation the modifier makes: device list text and container ID to the granted
// indices.
using reserveVXUsFunc = std::function<Result<std::vector<int>>(const std::string& vxus,
                                                               const std::string& containerId)>;

// What the device modifier reads from the host and records in its tracker; tests replace it.
struct deviceHost {
  // The PCI bus IDs bound to the driver, in the order that numbers them (getDevicesFromDriver).
  std::function<Result<std::vector<std::string>>()> devicesFromDriver;
  // The tracker's devices of the selected bus IDs (TrackedDevicesOf).
  std::function<Result<trackedDevices>(const std::vector<std::string>& busIDs)> tracked;
  reserveVXUsFunc reserve;
};

// No modifier (and no error) when the container requests nothing. The devices that are injected
// are reserved in the tracker for the container, each once, and then get the release hook.
Result<std::shared_ptr<const oci::SpecModifier>> NewGraphicsModifier(
    std::shared_ptr<const logger::Interface> logger, const config::Config& cfg,
    const config::image::ZMR& image, const lookup::root::Driver& driver, bool mountTarvex);

// The same on the given host.
Result<std::shared_ptr<const oci::SpecModifier>> newGraphicsModifier(
    std::shared_ptr<const logger::Interface> logger, const config::Config& cfg,
    const config::image::ZMR& image, const lookup::root::Driver& driver, bool mountTarvex,
    const deviceHost& host);

// The PCI bus IDs of the devices bound to the VXU driver; a device's position here is its number
// in requests.
Result<std::vector<std::string>> getDevicesFromDriver();

// Every requested entry is "all" (which accepts the rest), a number below the device count, or a
// bound bus ID.
Result<> checkRequestDevices(const std::shared_ptr<const logger::Interface>& logger,
                             const config::image::VisibleDevices& request,
                             const std::vector<std::string>& busIDs);

// The InfiniBand nodes for images that enable MOFED; no modifier when nothing is requested.
Result<std::shared_ptr<const oci::SpecModifier>> NewFeatureGatedModifier(
    std::shared_ptr<const logger::Interface> logger, const config::Config& cfg,
    const config::image::ZMR& image, const lookup::root::Driver& driver);

// The legacy mode's own changes: runtime hooks removed and, for a container that requests
// devices, seccomp/AppArmor removed and CAP_SYS_RAWIO (and CAP_IPC_LOCK for MOFED images) added.
// A container that requests nothing keeps its confinement.
Result<std::shared_ptr<const oci::SpecModifier>> NewStableModifier(
    std::shared_ptr<const logger::Interface> logger, const config::Config& cfg,
    const config::image::ZMR& image);

}  // namespace vxu::modifier
