/*
 * Builds the modifier that puts CDI edits into a container's OCI specification. New picks one of
 * two kinds: a specification held in memory is applied whole, while device names are resolved
 * through a registry cache over the cleaned specification directories. Both kinds do their work in
 * Modify, which changes the specification it is given and hands a failure back as an error.
 */
#include "internal/modifier/cdi/cdi.h"

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/logger/levelled.h"
#include "pkg/cdi/cache.h"

namespace vxu::modifier::cdi {
namespace {

class FromRegistry : public oci::SpecModifier {
 public:
  FromRegistry(std::shared_ptr<const logger::Logger> logger, vxu::cdi::Cache registry,
               std::vector<std::string> devices)
      : logger_(std::move(logger)), registry_(std::move(registry)), devices_(std::move(devices)) {}

  Result<> Modify(oci::Specification& spec) const override {
    // A failed refresh does not stop the injection, because the requested devices may well come
    // from files that did load. Its errors are raised to a warning further down, if the injection
    // fails too.
    if (auto refreshed = registry_.Refresh(); !refreshed) {
      logger_->Debugf("The following error was triggered when refreshing the CDI registry: {}",
                      refreshed.error());
    }
    logger_->Debugf("Injecting devices using CDI: {}", GoList(devices_));
    const auto injected = registry_.InjectDevices(spec, devices_);
    if (!injected.unresolved.empty())
      logger_->Warningf("could not resolve CDI devices: {}", GoList(injected.unresolved));
    if (!injected.error)
      return {};
    if (const auto refreshErrors = registryErrors())
      logger_->Warningf("Refreshing the CDI registry generated errors: {}", *refreshErrors);
    return Fail(Errorf("failed to inject CDI devices: {}", *injected.error));
  }

 private:
  std::optional<Error> registryErrors() const {
    std::vector<Error> errors;
    // The lists of all files are flattened into one error. The path is dropped, so a message names
    // its file only where the error text does.
    for (const auto& [path, fileErrors] : registry_.GetErrors())
      errors.insert(errors.end(), fileErrors.begin(), fileErrors.end());
    return Error::Join(std::move(errors));
  }

  std::shared_ptr<const logger::Logger> logger_;
  // Refreshed by every Modify; used by this modifier only.
  mutable vxu::cdi::Cache registry_;
  std::vector<std::string> devices_;
};

class FromCDISpec : public oci::SpecModifier {
 public:
  explicit FromCDISpec(vxu::cdi::Spec cdiSpec) : cdiSpec_(std::move(cdiSpec)) {}

  Result<> Modify(oci::Specification& spec) const override {
    for (const auto& device : cdiSpec_.devices) {
      // Edits go straight into `spec` and nothing is rolled back here, so after a failure it may
      // hold those of earlier devices.
      if (auto applied = device.containerEdits.Apply(spec); !applied) {
        return Fail(Errorf("failed to apply edits for device {}: {}",
                           Quote(cdiSpec_.kind + "=" + device.name), applied.error()));
      }
    }
    // The common edits come last, so they win over a device's: A=1 from the device and A=2 from
    // here leave A=2.
    return cdiSpec_.containerEdits.Apply(spec);
  }

 private:
  vxu::cdi::Spec cdiSpec_;
};

}  // namespace

Result<std::shared_ptr<const oci::SpecModifier>> New(ModifierOptions options) {
  if (!options.logger)
    options.logger = logger::Default();
  if (options.cdiSpec)
    return std::make_shared<const FromCDISpec>(std::move(*options.cdiSpec));
  // Success with a null pointer means there is nothing to inject, so callers check the result and
  // then the pointer.
  if (options.devices.empty())
    return nullptr;
  std::vector<std::string> specDirs;
  for (const auto& dir : options.specDirs)
    specDirs.push_back(CleanPath(dir));
  return std::make_shared<const FromRegistry>(std::move(options.logger),
                                              vxu::cdi::NewCache({.specDirs = std::move(specDirs)}),
                                              std::move(options.devices));
}

}  // namespace vxu::modifier::cdi
