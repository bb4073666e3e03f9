// The legacy mode's device injection: the requested VXU devices are reserved in the host-wide
// tracker, checked against the devices bound to the driver, and their nodes, sysfs directories,
// links, groups and hooks are injected.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/config/image/image.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

// The tracker reservation the modifier makes: device list text and container ID to the granted
// indices.
using reserveVXUsFunc = std::function<Result<std::vector<int>>(const std::string& vxus,
                                                               const std::string& containerId)>;

// No modifier (and no error) when the container requests nothing.
Result<std::shared_ptr<const oci::SpecModifier>> NewGraphicsModifier(
    std::shared_ptr<const logger::Interface> logger, const config::Config& cfg,
    const config::image::ZMR& image, const lookup::root::Driver& driver, bool mountTarvex);

// The same with the tracker and the host's bus IDs given, so it runs without a host.
Result<std::shared_ptr<const oci::SpecModifier>> newGraphicsModifier(
    std::shared_ptr<const logger::Interface> logger, const config::Config& cfg,
    const config::image::ZMR& image, const lookup::root::Driver& driver, bool mountTarvex,
    const reserveVXUsFunc& reserve,
    const std::function<Result<std::vector<std::string>>()>& devicesFromDriver);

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

// The legacy mode's own changes: runtime hooks and seccomp/AppArmor removed, CAP_SYS_RAWIO (and
// CAP_IPC_LOCK for MOFED images) added.
Result<std::shared_ptr<const oci::SpecModifier>> NewStableModifier(
    std::shared_ptr<const logger::Interface> logger, const config::Config& cfg,
    const config::image::ZMR& image);

}  // namespace vxu::modifier
