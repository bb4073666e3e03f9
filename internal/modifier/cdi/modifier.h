// The CDI mode's modifier of a container's OCI specification: the CDI devices the container asks
// for (annotations, device volume mounts, the visible-devices environment variable), injected from
// the CDI specification directories or, for the automatic kind, from a specification generated in
// memory.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "internal/config/config.h"
#include "internal/logger/logger.h"
#include "internal/modifier/cdi/automatic.h"
#include "internal/modifier/graphics.h"
#include "internal/oci/spec.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::modifier::cdi {

// The CDI injection of one container and the reservation of the VXUs it brings, which the
// assembly takes once every modifier has been built, as it does for a legacy request.
struct CDIModifier {
  std::shared_ptr<const oci::SpecModifier> modifier;  // null when nothing is requested
  DeviceReservation reservation;
};

// No modifier and no error when the container requests no CDI device. The VXUs of this host's
// tracker among the injected devices are named in the reservation, for `containerId`.
Result<CDIModifier> NewCDIModifier(std::shared_ptr<const logger::Logger> logger,
                                   const config::Config& cfg, oci::Spec& spec,
                                   const std::string& containerId);

// The injection with the reservation, in `tracker`, of the VXUs that hold its devices, and the
// release hook that a legacy request gets whenever the tracker is asked for a device. A device
// that brings no DRM node (another vendor's) is none of the tracker's and is not looked up.
Result<CDIModifier> WithReservation(const std::shared_ptr<const logger::Logger>& logger,
                                    const config::Config& cfg,
                                    std::shared_ptr<const Injection> injection,
                                    const std::string& containerId,
                                    std::shared_ptr<const vxutracker::Tracker> tracker);

// The same with the library of the automatic specification made by `newLibrary`.
Result<std::shared_ptr<const Injection>> NewCDIModifier(
    const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg, oci::Spec& spec,
    const CDILibraryFactory& newLibrary);

// The qualified names the container requests; the first source that names any wins.
Result<std::vector<std::string>> GetDevicesFromSpec(
    const std::shared_ptr<const logger::Logger>& logger, oci::Spec& spec,
    const config::Config& cfg);

// The names of the automatic kind, in order.
std::vector<std::string> FilterAutomaticDevices(const std::vector<std::string>& devices);

}  // namespace vxu::modifier::cdi
