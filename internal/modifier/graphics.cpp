#include "internal/modifier/graphics.h"

#include <charconv>
#include <optional>
#include <ranges>
#include <set>
#include <string_view>

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/discover/by_path.h"
#include "internal/discover/kpx.h"
#include "internal/discover/list.h"
#include "internal/discover/mounts.h"
#include "internal/info/drm/drm.h"
#include "internal/lookup/glob.h"
#include "internal/modifier/cap_modifier.h"
#include "internal/modifier/hook_remover.h"
#include "internal/modifier/list.h"
#include "internal/modifier/seccomp_remover.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::modifier {
namespace {

// The four hexadecimal digits and the colon match PCI addresses such as 0000:03:00.0 and pass over
// the driver directory's control files, such as "bind" and "uevent".
constexpr const char* driverDevicesGlob =
    "/sys/module/qo*xu/drivers/pci:qo*xu/[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]:*";
constexpr const char* driverDevicesFallbackGlob =
    "/sys/module/qo*xu/drivers/pci:qovxu/[0-9a-fA-F][0-9a-fA-F][0-9a-fA-F][0-9a-fA-F]:*";

// Accepts a number only if it fills the whole text: "12" gives 12, while "", "12a" and a value too
// large for long long give nothing. A bus ID such as 0000:03:00.0 stops at its first colon and so
// is not taken for an index.
std::optional<long long> parseDecimal(const std::string& text) {
  long long value = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (status != std::errc() || end != text.data() + text.size())
    return std::nullopt;
  return value;
}

Result<std::vector<std::string>> globDevices(const char* pattern) {
  auto matches = lookup::Glob(pattern);
  if (!matches)
    // Kept as written: callers match this text.
    return Fail(Wrapf("failed to find devices bus id: {}", matches.error()));
  return matches;
}

// Walks the bound devices, not the request, so the result keeps the driver's order and holds a
// device once even if it is requested by both number and bus ID. With three devices, a request for
// "2,0" selects the first and the third, in that order.
std::vector<std::string> selectDevices(const config::image::VisibleDevices& request,
                                       const std::vector<std::string>& busIDs) {
  std::vector<std::string> selected;
  for (size_t i = 0; i < busIDs.size(); ++i) {
    if (request.Has(std::to_string(i)) || request.Has(busIDs[i]))
      selected.push_back(busIDs[i]);
  }
  return selected;
}

// The DRM nodes of each selected device, read once: the nodes discoverer injects them and the
// tracker knows its devices by them.
Result<std::vector<vxutracker::DeviceNodes>> injectedDevicesOf(
    const std::shared_ptr<const logger::Logger>& logger, const DeviceHost& host,
    const std::vector<std::string>& selected) {
  std::vector<vxutracker::DeviceNodes> injected;
  for (const auto& busID : selected) {
    auto nodes = host.drmNodes(busID);
    if (!nodes)
      return Fail(Wrapf("failed to determine DRM devices for {}: {}", busID, nodes.error()));
    logger->Infof("selected drm nodes from bus {}: {}", busID, GoList(*nodes));
    injected.push_back({.busID = busID, .drmNodes = *std::move(nodes)});
  }
  return injected;
}

std::set<std::string> nodesOf(const std::vector<vxutracker::DeviceNodes>& injected) {
  std::set<std::string> nodes;
  for (const auto& device : injected)
    nodes.insert(device.drmNodes.begin(), device.drmNodes.end());
  return nodes;
}

// The tracker's indices of exactly the devices that are injected, from the reading of the host
// that the reservation then uses.
Result<vxutracker::HeldIndices> trackedOf(const std::shared_ptr<const logger::Logger>& logger,
                                          const vxutracker::DeviceSnapshot& devices,
                                          const std::vector<vxutracker::DeviceNodes>& injected) {
  auto tracked = devices.IndicesOf(injected);
  if (!tracked)
    return Fail(Wrapf("failed to reserve VXUs: {}", tracked.error()));
  for (const auto& busID : tracked->untracked)
    logger->Warningf("Device {} has no VXU index; the tracker does not reserve it", busID);
  return tracked;
}

// Only the exact lower-case text counts; an unset variable or another spelling leaves MOFED off.
bool mofedEnabled(const config::image::ContainerRequest& image) {
  return image.Getenv("ZMR_MOFED") == "enabled";
}

// The PCI bus IDs of the devices bound to the VXU driver; a device's position here is its number
// in requests.
Result<std::vector<std::string>> getDevicesFromDriver() {
  auto matches = globDevices(driverDevicesGlob);
  // The fallback is tried only when the first pattern succeeds without a match. A failed lookup is
  // returned as it is, and an empty result from both patterns is a success with no devices.
  if (matches && matches->empty())
    matches = globDevices(driverDevicesFallbackGlob);
  if (!matches)
    return matches;
  // The last path component is the bus ID. The order of the matches is kept, because it defines
  // the numbers used in requests.
  std::vector<std::string> busIDs;
  for (const auto& match : *matches)
    busIDs.push_back(BasePath(match));
  return busIDs;
}

}  // namespace

Result<> CheckRequestDevices(const std::shared_ptr<const logger::Logger>& logger,
                             const config::image::VisibleDevices& request,
                             const std::vector<std::string>& busIDs) {
  for (const auto& entry : request.List()) {
    if (entry == "all" || entry.empty())
      return {};
    if (const auto index = parseDecimal(entry)) {
      if (*index < static_cast<long long>(busIDs.size()))
        continue;
      // Kept as written, the log line and the error each in its own wording: callers match both.
      logger->Errorf("Request device {} is invalid", entry);
      return Fail(Errorf("request device {} not found", entry));
    }
    if (std::ranges::find(busIDs, entry) == busIDs.end()) {
      return Fail(Errorf("request device {} not found", entry));
    }
  }
  return {};
}

Result<GraphicsModifier> NewGraphicsModifier(std::shared_ptr<const logger::Logger> logger,
                                             const config::Config& cfg,
                                             const config::image::ContainerRequest& image,
                                             const lookup::root::Driver& driver, bool mountTarvex,
                                             const DeviceHost& host) {
  const std::string& hookPath = cfg.ZMRCTKConfig.Path;

  const auto request = image.DevicesFromEnvvars({"VXU_VISIBLE_DEVICES", "ZMR_VISIBLE_DEVICES"});
  if (request->List().empty()) {
    logger->Info("No devices requested");
    return GraphicsModifier{};
  }

  const auto busIDs = host.devicesFromDriver();
  if (!busIDs) {
    // Kept as written ("kpx" for the devices): log readers match this line.
    logger->Errorf("No kpx found");
    return Fail(busIDs.error());
  }
  if (auto checked = CheckRequestDevices(logger, *request, *busIDs); !checked) {
    return Fail(checked.error());
  }
  const auto selected = selectDevices(*request, *busIDs);

  const auto injected = injectedDevicesOf(logger, host, selected);
  if (!injected) {
    return Fail(Wrapf("failed to construct discoverer: {}",
                      Wrapf("failed to create DRM device discoverer: {}", injected.error())));
  }
  auto drmNodes = discover::NewDRMNodesDiscoverer(logger, nodesOf(*injected), driver.Root);
  auto byPath =
      std::make_shared<discover::DrmDevicesByPath>(logger, hookPath, driver.Root, drmNodes);
  auto pciMounts = discover::NewPCIMounts(logger, driver.Root, selected);

  auto devices = host.tracker->Devices();
  auto tracked = trackedOf(logger, devices, *injected);
  if (!tracked)
    return Fail(tracked.error());
  // A container that the tracker is asked for any device needs the release hook, whatever the
  // tracker then records.
  const auto releaseFor =
      tracked->indices.empty() ? std::nullopt : std::optional(image.ContainerID);
  auto common = discover::NewCommonKPXDiscoverer(logger, hookPath, driver, mountTarvex, releaseFor);

  return GraphicsModifier{
      .modifier = NewModifierFromDiscoverer(
          logger, discover::NewList({std::move(common), std::move(drmNodes), std::move(byPath),
                                     std::move(pciMounts)})),
      .reservation = {.indices = std::move(tracked->indices),
                      .containerId = image.ContainerID,
                      .tracker = host.tracker,
                      .devices = std::move(devices)},
  };
}

// The sink owns the logger, so it may outlive the caller's pointer. Empty lines are dropped:
// "a\n\nb\n" is logged as the two lines "a" and "b".
vxutracker::MessageSink TrackerLog(std::shared_ptr<const logger::Logger> logger) {
  return [logger = std::move(logger)](std::string_view message) {
    for (const auto line : std::views::split(message, '\n')) {
      if (!line.empty())
        logger->Info(std::string(line.begin(), line.end()));
    }
  };
}

Result<> ReserveDevices(const std::shared_ptr<const logger::Logger>& logger,
                        const DeviceReservation& reservation) {
  if (reservation.indices.empty())
    return {};
  const auto reserved = reservation.tracker->ReserveVXUs(
      *reservation.devices, reservation.indices, reservation.containerId, reservation.runtime);
  // Kept as written (the tracker's call and the indices as a device list): log readers match this
  // line.
  logger->Infof("ReserveVXUs {}", vxutracker::DeviceListText(reservation.indices));
  if (!reserved)
    return Fail(Wrapf("failed to reserve VXUs: {}", reserved.error()));
  return {};
}

Result<GraphicsModifier> NewGraphicsModifier(std::shared_ptr<const logger::Logger> logger,
                                             const config::Config& cfg,
                                             const config::image::ContainerRequest& image,
                                             const lookup::root::Driver& driver, bool mountTarvex) {
  const DeviceHost host{
      .devicesFromDriver = getDevicesFromDriver,
      .drmNodes = [](const std::string& busID) { return info::drm::GetDeviceNodesByBusID(busID); },
      .tracker = std::make_shared<const vxutracker::Tracker>(
          vxutracker::NewVXUTracker(TrackerLog(logger))),
  };
  return NewGraphicsModifier(std::move(logger), cfg, image, driver, mountTarvex, host);
}

Result<std::shared_ptr<const oci::SpecModifier>> NewFeatureGatedModifier(
    std::shared_ptr<const logger::Logger> logger, const config::Config&,
    const config::image::ContainerRequest& image, const lookup::root::Driver& driver) {
  // A null modifier with no error means there is nothing to apply, so callers must check the
  // pointer as well as the result.
  if (image.VisibleDevicesFromEnvVar().empty()) {
    logger->Info("No modification required; no devices requested");
    return std::shared_ptr<const oci::SpecModifier>{};
  }
  // Stays empty when MOFED is off; a modifier is still returned then, built from an empty list.
  std::vector<discover::DiscoverPtr> discoverers;
  if (mofedEnabled(image))
    discoverers.push_back(discover::NewMOFEDDiscoverer(logger, driver.Root));
  return NewModifierFromDiscoverer(logger, discover::NewList(std::move(discoverers)));
}

Result<std::shared_ptr<const oci::SpecModifier>> NewStableModifier(
    std::shared_ptr<const logger::Logger> logger, const config::Config&,
    const config::image::ContainerRequest& image) {
  // Hook removal heads the list on both paths, so it applies to containers without a device
  // request as well.
  std::vector<std::shared_ptr<const oci::SpecModifier>> modifiers{
      NewZMRContainerRuntimeHookRemover(logger)};
  // The engine may run every container through this runtime: one that asks for no device is
  // handed on as confined as the engine made it.
  if (image.VisibleDevicesFromEnvVar().empty()) {
    logger->Info(
        "No devices requested; seccomp, AppArmor profile and capabilities are left unchanged");
    return std::make_shared<List>(std::move(modifiers));
  }
  // CAP_IPC_LOCK is added only for MOFED images, so other device containers gain just the one
  // capability.
  std::vector<std::string> caps{"CAP_SYS_RAWIO"};
  if (mofedEnabled(image))
    caps.push_back("CAP_IPC_LOCK");
  // Reached only when devices are requested; moving these above the early return would take
  // seccomp and capability limits away from every container the engine starts through this
  // runtime.
  modifiers.push_back(NewSeccompRemover(logger));
  modifiers.push_back(NewCapModifier(logger, std::move(caps), {}));
  return std::make_shared<List>(std::move(modifiers));
}

}  // namespace vxu::modifier
