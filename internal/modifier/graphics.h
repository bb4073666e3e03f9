// The legacy mode's device injection: the requested VXU devices are checked against the devices
// bound to the driver and their nodes, sysfs directories, links, groups and hooks are injected;
// reserving them in the host-wide tracker is a step of its own that the legacy assembly takes
// once every modifier has been built. The modifier names the devices by their nodes; the tracker
// says which of its VXU indices hold them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/config/image/image.h"
#include "internal/logger/logger.h"
#include "internal/lookup/root/driver.h"
#include "internal/oci/spec.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::modifier {

// What the device modifier reads from the host; tests replace it.
struct DeviceHost {
  // The PCI bus IDs bound to the driver, in the order that numbers them (getDevicesFromDriver).
  std::function<Result<std::vector<std::string>>()> devicesFromDriver;
  // The DRM node paths of one of them (info::drm::GetDeviceNodesByBusID).
  std::function<Result<std::vector<std::string>>(const std::string& busID)> drmNodes;
  // The tracker that names and reserves the injected devices.
  std::shared_ptr<const vxutracker::Tracker> tracker;
};

// The tracker's indices of the injected devices, each once, for the container. No indices: the
// tracker holds none of them and nothing is reserved.
struct DeviceReservation {
  std::vector<int> indices;
  std::string containerId;
  std::shared_ptr<const vxutracker::Tracker> tracker;
  // The tracker's reading of the host that the indices come from, for the reservation to use
  // rather than read the host again.
  std::optional<vxutracker::DeviceSnapshot> devices;
  // The low-level runtime that creates the container, recorded so that the tracker can ask it
  // later whether the container still exists.
  std::optional<vxutracker::ContainerRuntime> runtime;
};

// The legacy device injection of one container, and the reservation that the assembly takes once
// every other modifier has been built.
struct GraphicsModifier {
  std::shared_ptr<const oci::SpecModifier> modifier;  // null when nothing is requested
  DeviceReservation reservation;
};

// No modifier (and no error) when the container requests nothing. The injected devices that the
// tracker knows get the release hook and are named in the reservation; building reserves nothing.
Result<GraphicsModifier> NewGraphicsModifier(std::shared_ptr<const logger::Logger> logger,
                                             const config::Config& cfg,
                                             const config::image::ContainerRequest& image,
                                             const lookup::root::Driver& driver, bool mountTarvex);

// The same on the given host.
Result<GraphicsModifier> NewGraphicsModifier(std::shared_ptr<const logger::Logger> logger,
                                             const config::Config& cfg,
                                             const config::image::ContainerRequest& image,
                                             const lookup::root::Driver& driver, bool mountTarvex,
                                             const DeviceHost& host);

// The tracker's messages as the logger's info lines, one per line of a message.
vxutracker::MessageSink TrackerLog(std::shared_ptr<const logger::Logger> logger);

// Reserves the devices in the reservation's tracker; on this host its messages are the logger's
// info lines (the runtime's standard output is the container's own output). Nothing to reserve
// does nothing.
Result<> ReserveDevices(const std::shared_ptr<const logger::Logger>& logger,
                        const DeviceReservation& reservation);

// Every requested entry is "all" (which accepts the rest), a number below the device count, or a
// bound bus ID.
Result<> CheckRequestDevices(const std::shared_ptr<const logger::Logger>& logger,
                             const config::image::VisibleDevices& request,
                             const std::vector<std::string>& busIDs);

// The InfiniBand nodes for images that enable MOFED; no modifier when nothing is requested.
Result<std::shared_ptr<const oci::SpecModifier>> NewFeatureGatedModifier(
    std::shared_ptr<const logger::Logger> logger, const config::Config& cfg,
    const config::image::ContainerRequest& image, const lookup::root::Driver& driver);

// The legacy mode's own changes: runtime hooks removed and, for a container that requests
// devices, seccomp/AppArmor removed and CAP_SYS_RAWIO (and CAP_IPC_LOCK for MOFED images) added.
// A container that requests nothing keeps its confinement.
Result<std::shared_ptr<const oci::SpecModifier>> NewStableModifier(
    std::shared_ptr<const logger::Logger> logger, const config::Config& cfg,
    const config::image::ContainerRequest& image);

}  // namespace vxu::modifier
