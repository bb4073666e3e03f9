/*
 * Turns the findings of a discoverer into CDI container edits and wraps them in a modifier for OCI
 * specifications. FromDiscoverer asks for devices, mounts, hooks and group IDs, gives up at the
 * first failure, and only then converts the lists. NewSpecEdits runs that once and stores the
 * result, so Modify queries nothing again: it logs the stored edits and applies them.
 */
#include "internal/edits/edits.h"

#include "internal/base/gofmt.h"

namespace vxu::edits {
namespace {

cdi::DeviceNode deviceNodeOf(discover::Device device) {
  cdi::DeviceNode node{.path = std::move(device.Path), .hostPath = std::move(device.HostPath)};
  // An empty host path stands for one equal to the container path. The node's fields are compared
  // because the device's strings have been moved from.
  if (node.hostPath == node.path)
    node.hostPath.clear();
  // Runs after the clearing above, so it matches only when the container path differs: /dev/mem
  // shown as /dev/mem-alias gets "rw" and mode 0666, while /dev/mem shown as /dev/mem keeps the
  // defaults.
  if (node.hostPath == "/dev/mem") {
    node.permissions = "rw";
    node.fileMode = 0666;
  }
  return node;
}

class LoggedEdits : public oci::SpecModifier {
 public:
  LoggedEdits(cdi::ContainerEdits containerEdits, std::shared_ptr<const logger::Logger> logger)
      : edits_(std::move(containerEdits)), logger_(std::move(logger)) {}

  // The log lines come before Apply, so they are written even when applying fails. The three
  // headings appear for empty lists too; group IDs are not logged.
  Result<> Modify(oci::Specification& spec) const override {
    logger_->Info("Mounts:");
    for (const auto& mount : edits_.mounts) {
      logger_->Infof("Mounting {} at {}", mount.hostPath, mount.containerPath);
    }
    logger_->Info("Devices:");
    for (const auto& node : edits_.deviceNodes)
      logger_->Infof("Injecting {}", node.path);
    logger_->Info("Hooks:");
    for (const auto& hook : edits_.hooks)
      logger_->Infof("Injecting {} {}", hook.path, GoList(hook.args));
    return edits_.Apply(spec);
  }

 private:
  cdi::ContainerEdits edits_;
  std::shared_ptr<const logger::Logger> logger_;
};

}  // namespace

Result<cdi::ContainerEdits> FromDiscoverer(std::shared_ptr<const logger::Logger>,
                                           const discover::Discover& discoverer) {
  auto devices = discoverer.Devices();
  if (!devices)
    return Fail(Wrapf("failed to discover devices: {}", devices.error()));
  auto mounts = discoverer.Mounts();
  if (!mounts)
    return Fail(Wrapf("failed to discover mounts: {}", mounts.error()));
  auto hooks = discoverer.Hooks();
  if (!hooks)
    return Fail(Wrapf("failed to discover hooks: {}", hooks.error()));
  auto gids = discoverer.AdditionalGIDs();
  if (!gids)
    // Kept as written (the record's member name): callers match this text.
    return Fail(Wrapf("failed to discover additionalGids: {}", gids.error()));

  // The discovered lists are this function's own copies: their texts move into the edits.
  cdi::ContainerEdits result;
  for (auto& device : *devices)
    result.deviceNodes.push_back(deviceNodeOf(std::move(device)));
  for (auto& mount : *mounts) {
    result.mounts.push_back({.hostPath = std::move(mount.HostPath),
                             .containerPath = std::move(mount.Path),
                             .options = std::move(mount.Options)});
  }
  for (auto& hook : *hooks) {
    result.hooks.push_back({.hookName = std::move(hook.Lifecycle),
                            .path = std::move(hook.Path),
                            .args = std::move(hook.Args)});
  }
  result.additionalGids = std::move(*gids);
  return result;
}

Result<std::shared_ptr<const oci::SpecModifier>> NewSpecEdits(
    std::shared_ptr<const logger::Logger> logger, const discover::Discover& discoverer) {
  // The logger is passed on as a copy here, since the modifier takes it over below.
  auto containerEdits = FromDiscoverer(logger, discoverer);
  if (!containerEdits) {
    return Fail(Wrapf("error constructing container edits: {}", containerEdits.error()));
  }
  return std::make_shared<LoggedEdits>(std::move(*containerEdits), std::move(logger));
}

}  // namespace vxu::edits
