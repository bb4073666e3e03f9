/*
 * Decides which CDI devices a container asked for and builds the injection for them, with a
 * reservation of the VXUs behind them. GetDevicesFromSpec picks the names, the NewCDIModifier that
 * takes a factory turns them into an in-memory or a directory-based injection, and WithReservation
 * matches the listed nodes against the tracker. The overload taking a container ID runs these in
 * order with the real library and tracker. When no device is requested, the result is empty and
 * not an error.
 */
#include "internal/modifier/cdi/modifier.h"

#include <algorithm>
#include <set>

#include "internal/base/gofmt.h"
#include "internal/config/image/image.h"
#include "internal/discover/hooks.h"
#include "internal/discover/kpx.h"
#include "internal/modifier/cdi/cdi.h"
#include "internal/modifier/list.h"
#include "pkg/cdi/names.h"
#include "pkg/q7100cdi/lib.h"

namespace vxu::modifier::cdi {
namespace {

// Missing annotations, or ones that are not an object, count as none, and values other than
// strings are skipped. The map yields its keys in sorted order, which fixes the order of the
// devices taken from them.
std::map<std::string, std::string> annotationsOf(const oci::Specification& spec) {
  std::map<std::string, std::string> annotations;
  const auto found = spec.find("annotations");
  if (found == spec.end() || !found->is_object())
    return annotations;
  for (const auto& [key, value] : found->items()) {
    if (value.is_string())
      annotations.emplace(key, value.get<std::string>());
  }
  return annotations;
}

// Empty pieces are kept, so the caller's name check sees them: "a,,b" gives "a", "" and "b", and
// an empty value gives one empty piece.
std::vector<std::string> splitAtCommas(const std::string& value) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    // Without a comma the length is npos minus start, which substr cuts to the rest of the string.
    parts.push_back(value.substr(start, comma - start));
    if (comma == std::string::npos)
      return parts;
    start = comma + 1;
  }
}

bool hasAnyPrefix(const std::string& key, const std::vector<std::string>& prefixes) {
  return std::ranges::any_of(prefixes,
                             [&key](const std::string& prefix) { return key.starts_with(prefix); });
}

// The names of VXU_VISIBLE_DEVICES and ZMR_VISIBLE_DEVICES, bare ones in the default kind.
std::vector<std::string> envDevices(const std::shared_ptr<const logger::Logger>& logger,
                                    const config::image::ContainerRequest& image,
                                    const config::Config& cfg) {
  std::vector<std::string> devices;
  std::set<std::string> seen;
  for (const auto& name : image.VisibleDevicesFromEnvVar()) {
    std::string qualified =
        vxu::cdi::IsQualifiedName(name)
            ? name
            : fmt::format("{}={}", cfg.ZMRContainerRuntimeConfig.Modes.CDI.DefaultKind, name);
    // Compared after qualification: with the default kind "qo.com/kpx", "0" and "qo.com/kpx=0" are
    // one device and the second is skipped.
    if (!seen.insert(qualified).second) {
      logger->Debugf("Ignoring duplicate device {}", Quote(qualified));
      continue;
    }
    devices.push_back(std::move(qualified));
  }
  return devices;
}

// The tracker knows a VXU by its card and render nodes.
bool isDRMNode(const std::string& node) {
  return node.starts_with("/dev/dri/");
}

std::string mixedVendorsMessage() {
  return "requesting a CDI device with vendor '" + AutomaticVendor() +
         "' is not supported when requesting other CDI devices";
}

// The names listed (comma-separated) by the annotations whose key starts with one of the
// prefixes, each once; every name must be fully qualified.
Result<std::vector<std::string>> getAnnotationDevices(
    const std::vector<std::string>& prefixes,
    const std::map<std::string, std::string>& annotations) {
  std::vector<std::string> devices;
  std::set<std::string> seen;
  for (const auto& [key, value] : annotations) {
    if (!hasAnyPrefix(key, prefixes))
      continue;
    for (auto& name : splitAtCommas(value)) {
      if (!vxu::cdi::IsQualifiedName(name))
        return Fail(Errorf("invalid device name {} in annotation {}", Quote(name), Quote(key)));
      if (seen.insert(name).second)
        devices.push_back(std::move(name));
    }
  }
  return devices;
}

}  // namespace

std::vector<std::string> FilterAutomaticDevices(const std::vector<std::string>& devices) {
  const std::string vendor = AutomaticVendor();
  std::vector<std::string> automatic;
  for (const auto& device : devices) {
    const auto parsed = vxu::cdi::ParseDevice(device);
    // Vendor and class must both match; the same vendor with another class counts as a
    // non-automatic device.
    if (parsed.vendor == vendor && parsed.class_ == "kpx")
      automatic.push_back(device);
  }
  return automatic;
}

// The sources are tried in order and not merged: annotations, then volume mounts if the
// configuration accepts them, then the environment variables. The first one that names a device
// decides. An invalid name in a matching annotation fails the call without trying the others.
Result<std::vector<std::string>> GetDevicesFromSpec(
    const std::shared_ptr<const logger::Logger>& logger, oci::Spec& spec,
    const config::Config& cfg) {
  const auto loaded = spec.Load();
  if (!loaded)
    return Fail(Errorf("failed to load OCI spec: {}", loaded.error()));
  // Stands in for a null specification from a successful load, so that the code below has an
  // object to read.
  static const oci::Specification none = oci::Specification::object();
  const oci::Specification& ociSpec = *loaded ? **loaded : none;

  const auto annotated = getAnnotationDevices(
      cfg.ZMRContainerRuntimeConfig.Modes.CDI.AnnotationPrefixes, annotationsOf(ociSpec));
  if (!annotated)
    return Fail(Errorf("failed to parse container annotations: {}", annotated.error()));
  if (!annotated->empty())
    return annotated;

  const auto image = config::image::NewZMRImageFromSpec(ociSpec);
  if (!image)
    return Fail(image.error());
  if (cfg.AcceptDeviceListAsVolumeMounts) {
    auto mounted = image->CDIDevicesFromMounts();
    if (!mounted.empty())
      return mounted;
  }

  auto devices = envDevices(logger, *image, cfg);
  if (devices.empty())
    return devices;
  // Only environment requests reach this check. An unprivileged container whose requests are not
  // accepted gets a warning and an empty list, not an error, so no CDI modifier is made for it.
  if (cfg.AcceptEnvvarUnprivileged || config::image::IsPrivileged(ociSpec))
    return devices;
  logger->Warningf("Ignoring devices specified in VXU_VISIBLE_DEVICES: {}", GoList(devices));
  return std::vector<std::string>{};
}

Result<std::shared_ptr<const Injection>> NewCDIModifier(
    const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg, oci::Spec& spec,
    const CDILibraryFactory& newLibrary) {
  const auto devices = GetDevicesFromSpec(logger, spec, cfg);
  if (!devices)
    return Fail(
        Errorf("failed to get required devices from OCI specification: {}", devices.error()));
  if (devices->empty()) {
    // Kept as written (with the full stop): log readers match this line.
    logger->Debugf("No devices requested; no modification required.");
    return nullptr;
  }
  logger->Debugf("Creating CDI modifier for devices: {}", GoList(*devices));

  const auto automatic = FilterAutomaticDevices(*devices);
  // The list is not empty here, so equal sizes mean that each device is automatic. One automatic
  // name out of two reaches the error below.
  if (automatic.size() == devices->size()) {
    auto modifier = NewAutomaticCDISpecModifier(logger, cfg, *devices, newLibrary);
    if (modifier)
      return modifier;
    // Not fatal: the same names are then looked for in the specification directories, and if none
    // provides them the failure comes later, from Modify.
    logger->Warningf("Failed to create the automatic CDI modifier: {}", modifier.error());
    logger->Debugf("Falling back to the standard CDI modifier");
  } else if (!automatic.empty()) {
    return Fail(Error(mixedVendorsMessage()));
  }
  return New({.logger = logger,
              .specDirs = cfg.ZMRContainerRuntimeConfig.Modes.CDI.SpecDirs,
              .devices = *devices});
}

Result<CDIModifier> WithReservation(const std::shared_ptr<const logger::Logger>& logger,
                                    const config::Config& cfg,
                                    std::shared_ptr<const Injection> injection,
                                    const std::string& containerId,
                                    std::shared_ptr<const vxutracker::Tracker> tracker) {
  std::vector<vxutracker::DeviceNodes> withDRMNodes;
  for (auto& device : injection->InjectedDevices()) {
    // One node below /dev/dri/ is enough to pass on the device with all its nodes; a device with
    // only /dev/kfd is injected without a reservation. The CDI name fills busID, so the untracked
    // names logged below are CDI names.
    if (std::ranges::any_of(device.nodes, isDRMNode))
      withDRMNodes.push_back(
          {.busID = std::move(device.name), .drmNodes = std::move(device.nodes)});
  }
  if (withDRMNodes.empty())
    return CDIModifier{.modifier = std::move(injection)};
  auto devices = tracker->Devices();
  auto held = devices.IndicesOf(withDRMNodes);
  if (!held)
    return Fail(Wrapf("failed to reserve VXUs: {}", held.error()));
  for (const auto& name : held->untracked)
    logger->Debugf("CDI device {} is no VXU of the tracker; it is not reserved", name);
  // With no tracked VXU there is nothing to release, so the hook is left out.
  if (held->indices.empty())
    return CDIModifier{.modifier = std::move(injection)};
  auto release =
      NewModifierFromDiscoverer(logger, discover::NewHookDiscoverer(discover::TrackerReleaseHook(
                                            cfg.ZMRCTKConfig.Path, containerId)));
  // The injection comes first in the list and the release hook second. Hook and reservation carry
  // the same container ID, and the device listing is moved along with the indices resolved from
  // it.
  return CDIModifier{
      .modifier = std::make_shared<const List>(
          std::vector<std::shared_ptr<const oci::SpecModifier>>{std::move(injection), release}),
      .reservation = {.indices = std::move(held->indices),
                      .containerId = containerId,
                      .tracker = std::move(tracker),
                      .devices = std::move(devices)},
  };
}

Result<CDIModifier> NewCDIModifier(std::shared_ptr<const logger::Logger> logger,
                                   const config::Config& cfg, oci::Spec& spec,
                                   const std::string& containerId) {
  auto injection = NewCDIModifier(logger, cfg, spec, [](q7100cdi::Options options) {
    return q7100cdi::New(std::move(options));
  });
  if (!injection)
    return Fail(injection.error());
  // A null injection means that no device was requested; returning here also avoids making a
  // tracker.
  if (!*injection)
    return CDIModifier{};
  auto tracker =
      std::make_shared<const vxutracker::Tracker>(vxutracker::NewVXUTracker(TrackerLog(logger)));
  return WithReservation(logger, cfg, std::move(*injection), containerId, std::move(tracker));
}

}  // namespace vxu::modifier::cdi
