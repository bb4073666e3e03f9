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
#include "internal/oci/spec.h"

namespace vxu::modifier::cdi {

// No modifier and no error when the container requests no CDI device.
Result<std::shared_ptr<const oci::SpecModifier>> NewCDIModifier(
    std::shared_ptr<const logger::Logger> logger, const config::Config& cfg, oci::Spec& spec);

// The same with the library of the automatic specification made by `newLibrary`.
Result<std::shared_ptr<const Injection>> newCDIModifier(
    const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg, oci::Spec& spec,
    const CDILibraryFactory& newLibrary);

// The qualified names the container requests; the first source that names any wins.
Result<std::vector<std::string>> getDevicesFromSpec(
    const std::shared_ptr<const logger::Logger>& logger, oci::Spec& spec,
    const config::Config& cfg);

// The names listed (comma-separated) by the annotations whose key starts with one of the
// prefixes, each once; every name must be fully qualified.
Result<std::vector<std::string>> getAnnotationDevices(
    const std::vector<std::string>& prefixes,
    const std::map<std::string, std::string>& annotations);

// The names of the automatic kind, in order.
std::vector<std::string> filterAutomaticDevices(const std::vector<std::string>& devices);

}  // namespace vxu::modifier::cdi
