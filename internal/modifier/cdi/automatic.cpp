/*
 * Generates a CDI specification in memory for the requested devices and wraps it in an injection.
 * The library made by the factory supplies the device entries and the common edits, which are
 * joined under the automatic vendor and class. A failure is returned with the step that caused it,
 * and NewCDIModifier then falls back to the specification directories.
 */
#include "internal/modifier/cdi/automatic.h"

#include <fmt/format.h>

#include "internal/base/gofmt.h"
#include "internal/modifier/cdi/cdi.h"
#include "pkg/cdi/names.h"
#include "pkg/q7100cdi/spec/spec.h"

namespace vxu::modifier::cdi {
namespace {

// The common edits, and every device's entries when "all" is among the requested names; the hooks
// run the configured vxu-ctk.
Result<q7100cdi::spec::Spec> generateAutomaticCDISpec(
    const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg,
    const std::vector<std::string>& devices, const CDILibraryFactory& newLibrary) {
  const auto lib = newLibrary({.logger = logger, .zmrCDIHookPath = cfg.ZMRCTKConfig.Path});
  if (!lib)
    return Fail(Wrapf("failed to construct CDI library: {}", lib.error()));

  // The library is asked by bare name: "runtime.qo.com/kpx=0" is passed as "0".
  std::vector<std::string> ids;
  for (const auto& device : devices)
    ids.push_back(vxu::cdi::ParseDevice(device).name);
  auto deviceSpecs = (*lib)->GetDeviceSpecsByID(ids);
  if (!deviceSpecs)
    return Fail(Wrapf("failed to get CDI device specs: {}", deviceSpecs.error()));
  auto edits = (*lib)->GetCommonEdits();
  if (!edits)
    return Fail(Wrapf("failed to get common CDI spec edits: {}", edits.error()));

  // Vendor and class have to be the pair that FilterAutomaticDevices matches; otherwise the
  // injected names would differ from the requested ones.
  return q7100cdi::spec::New({
      .deviceSpecs = std::move(*deviceSpecs),
      .edits = std::move(*edits),
      .vendor = AutomaticVendor(),
      .class_ = "kpx",
  });
}

}  // namespace

std::string AutomaticVendor() {
  return fmt::format("runtime.{}", config::VendorDomain);
}

Result<std::shared_ptr<const Injection>> NewAutomaticCDISpecModifier(
    const std::shared_ptr<const logger::Logger>& logger, const config::Config& cfg,
    const std::vector<std::string>& devices, const CDILibraryFactory& newLibrary) {
  logger->Debugf("Generating in-memory CDI specs for devices {}", GoList(devices));
  auto generated = generateAutomaticCDISpec(logger, cfg, devices, newLibrary);
  if (!generated)
    return Fail(Wrapf("failed to generate CDI spec: {}", generated.error()));
  // No device names are passed, because New applies all of a specification it is given.
  auto modifier = New({.logger = logger, .cdiSpec = std::move(generated->Raw())});
  if (!modifier)
    return Fail(Wrapf("failed to construct CDI modifier: {}", modifier.error()));
  return modifier;
}

}  // namespace vxu::modifier::cdi
