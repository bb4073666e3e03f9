/*
 * Holds two ways of injecting CDI devices behind one interface, with New choosing between them.
 * One resolves device names through a registry of specification directories, which is refreshed on
 * the first call of either method; the other carries a whole specification and needs no lookup.
 * Both can list the host nodes of their devices before Modify edits the OCI specification.
 */
#include "internal/modifier/cdi/cdi.h"

#include "internal/base/gofmt.h"
#include "internal/base/path.h"
#include "internal/logger/levelled.h"
#include "pkg/cdi/cache.h"

namespace vxu::modifier::cdi {
namespace {

// The host paths of the nodes that `edits` bring.
void appendNodes(const vxu::cdi::ContainerEdits& edits, std::vector<std::string>& nodes) {
  // An empty hostPath means that the node has the same path on the host as in the container.
  for (const auto& node : edits.deviceNodes)
    nodes.push_back(node.hostPath.empty() ? node.path : node.hostPath);
}

class FromRegistry : public Injection {
 public:
  FromRegistry(std::shared_ptr<const logger::Logger> logger, vxu::cdi::Cache registry,
               std::vector<std::string> devices)
      : logger_(std::move(logger)), registry_(std::move(registry)), devices_(std::move(devices)) {}

  std::vector<InjectedDevice> InjectedDevices() const override {
    refreshOnce();
    std::vector<InjectedDevice> injected;
    for (const auto& name : devices_) {
      InjectedDevice device{.name = name};
      // A name that is not found keeps its place in the result with an empty node list, and
      // GetSpecOfDevice is asked only for a name that was found.
      if (const auto* found = registry_.GetDevice(name)) {
        appendNodes(registry_.GetSpecOfDevice(name)->spec.containerEdits, device.nodes);
        appendNodes(found->containerEdits, device.nodes);
      }
      injected.push_back(std::move(device));
    }
    return injected;
  }

  Result<> Modify(oci::Specification& spec) const override {
    refreshOnce();
    logger_->Debugf("Injecting devices using CDI: {}", GoList(devices_));
    const auto injected = registry_.InjectDevices(spec, devices_);
    if (!injected.unresolved.empty())
      logger_->Warningf("could not resolve CDI devices: {}", GoList(injected.unresolved));
    if (!injected.error)
      return {};
    // File errors become a warning only when the injection has failed, since they may explain a
    // missing device; otherwise a failed refresh leaves just its debug line.
    if (const auto refreshErrors = registryErrors())
      logger_->Warningf("Refreshing the CDI registry generated errors: {}", *refreshErrors);
    return Fail(Errorf("failed to inject CDI devices: {}", *injected.error));
  }

 private:
  std::optional<Error> registryErrors() const {
    std::vector<Error> errors;
    for (const auto& [path, fileErrors] : registry_.GetErrors())
      errors.insert(errors.end(), fileErrors.begin(), fileErrors.end());
    return Error::Join(std::move(errors));
  }

  // The devices that are reserved are the ones injected: one reading of the directories serves
  // both.
  void refreshOnce() const {
    if (refreshed_)
      return;
    // Set before the refresh, so a failed one is not repeated and both methods go on with what the
    // registry then holds.
    refreshed_ = true;
    if (auto refreshed = registry_.Refresh(); !refreshed) {
      logger_->Debugf("The following error was triggered when refreshing the CDI registry: {}",
                      refreshed.error());
    }
  }

  std::shared_ptr<const logger::Logger> logger_;
  // Used by this modifier only.
  mutable vxu::cdi::Cache registry_;
  mutable bool refreshed_ = false;
  std::vector<std::string> devices_;
};

class FromCDISpec : public Injection {
 public:
  explicit FromCDISpec(vxu::cdi::Spec cdiSpec) : cdiSpec_(std::move(cdiSpec)) {}

  std::vector<InjectedDevice> InjectedDevices() const override {
    std::vector<InjectedDevice> injected;
    for (const auto& device : cdiSpec_.devices) {
      injected.push_back({.name = cdiSpec_.kind + "=" + device.name});
      appendNodes(cdiSpec_.containerEdits, injected.back().nodes);
      appendNodes(device.containerEdits, injected.back().nodes);
    }
    return injected;
  }

  Result<> Modify(oci::Specification& spec) const override {
    // Device edits go first and the common ones last, so the common value of a variable wins: A=1
    // from a device and A=2 from the common edits leave A=2. A failure returns at once and keeps
    // the edits already applied.
    for (const auto& device : cdiSpec_.devices) {
      if (auto applied = device.containerEdits.Apply(spec); !applied) {
        return Fail(Errorf("failed to apply edits for device {}: {}",
                           Quote(cdiSpec_.kind + "=" + device.name), applied.error()));
      }
    }
    return cdiSpec_.containerEdits.Apply(spec);
  }

 private:
  vxu::cdi::Spec cdiSpec_;
};

}  // namespace

Result<std::shared_ptr<const Injection>> New(ModifierOptions options) {
  if (!options.logger)
    options.logger = logger::Default();
  if (options.cdiSpec)
    return std::make_shared<const FromCDISpec>(std::move(*options.cdiSpec));
  // Success with a null pointer: callers must test the pointer as well as the result.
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
