#include "internal/runtime/runtime_factory.h"

#include "internal/modifier/list.h"
#include "internal/oci/args.h"
#include "internal/oci/runtime_low_level.h"
#include "internal/oci/runtime_modifier.h"
#include "internal/oci/spec_file.h"

namespace vxu::runtime {
Result<std::shared_ptr<const oci::Runtime>> newZMRContainerRuntime(
    const std::shared_ptr<const logger::Interface>& logger, config::Config& cfg,
    const std::vector<std::string>& args,
    const std::shared_ptr<const lookup::root::Driver>& driver) {
  auto lowLevelRuntime = oci::NewLowLevelRuntime(logger, cfg.ZMRContainerRuntimeConfig.Runtimes);
  if (!lowLevelRuntime) {
    return Fail(Errorf("error constructing low-level runtime: {}", lowLevelRuntime.error()));
  }
  if (!oci::HasCreateSubcommand(args)) {
    logger->Debugf("Skipping modifier for non-create subcommand");
    return lowLevelRuntime;
  }
  auto spec = oci::NewSpec(logger, args);
  if (!spec)
    return Fail(Errorf("error constructing OCI specification: {}", spec.error()));
  const std::string containerId = args.empty() ? std::string() : args.back();
  auto modifier = newSpecModifier(logger, cfg, *spec, driver, containerId);
  if (!modifier)
    return Fail(Errorf("failed to construct OCI spec modifier: {}", modifier.error()));
  return oci::NewModifyingRuntimeWrapper(logger, std::move(*lowLevelRuntime), std::move(*spec),
                                         std::move(*modifier));
}

Result<std::shared_ptr<const oci::SpecModifier>> newSpecModifier(
    const std::shared_ptr<const logger::Interface>& /*logger*/, config::Config& /*cfg*/,
    const std::shared_ptr<oci::Spec>& spec,
    const std::shared_ptr<const lookup::root::Driver>& /*driver*/,
    const std::string& /*containerId*/) {
  if (auto loaded = spec->Load(); !loaded) {
    return Fail(Errorf("failed to load OCI spec: {}", loaded.error()));
  }
  return std::make_shared<const modifier::List>(
      std::vector<std::shared_ptr<const oci::SpecModifier>>{});
}

}  // namespace vxu::runtime
