#include "internal/runtime/runtime_factory.h"

#include <string>
#include <vector>

#include "internal/config/image/image.h"
#include "internal/modifier/cdi/modifier.h"
#include "internal/modifier/copy.h"
#include "internal/modifier/graphics.h"
#include "internal/modifier/list.h"
#include "internal/modifier/symlink_hooks.h"
#include "internal/oci/exec_groups.h"
#include "internal/oci/runtime_low_level.h"
#include "internal/oci/runtime_modifier.h"
#include "internal/oci/spec.h"
#include "internal/oci/spec_file.h"
#include "internal/runtime/mode.h"
#include "internal/vxu-tracker/state.h"

namespace vxu::runtime {
namespace {

std::optional<oci::ExecGroupsRecord> execGroupsRecord(const oci::ShimCommand& command,
                                                      const std::string& containerId) {
  return oci::ExecGroupsRecord::For(oci::ExecGroupsDirectory(), command.root, containerId);
}

// The runtime of a command other than create: the low-level runtime, but for an exec with a
// process file of a container whose create gave its process groups. A delete removes that record.
std::shared_ptr<const oci::Runtime> passThrough(const std::shared_ptr<const logger::Logger>& logger,
                                                std::shared_ptr<const oci::Runtime> lowLevel,
                                                const oci::ShimCommand& command) {
  logger->Debugf("Skipping modifier for non-create subcommand");
  if (command.subcommand == "delete") {
    if (const auto record = execGroupsRecord(command, command.containerId)) {
      if (auto removed = record->Remove(); !removed)
        logger->Warningf("Failed to remove the record of exec groups: {}", removed.error());
    }
    return lowLevel;
  }
  auto exec = oci::ParseExecCommand(command);
  if (!exec || exec->processFile.empty())
    return lowLevel;
  const auto record = execGroupsRecord(command, exec->containerId);
  if (!record)
    return lowLevel;
  auto gids = record->Read();
  if (!gids) {
    logger->Warningf("Failed to read the groups of the container's exec sessions: {}",
                     gids.error());
    return lowLevel;
  }
  if (gids->empty())
    return lowLevel;
  return oci::NewExecGroupsRuntime(logger, std::move(lowLevel), std::move(*exec), std::move(*gids));
}

// The mode's own modifier and, in CDI mode, the reservation of the devices it injects.
struct ModeModifier {
  std::shared_ptr<const oci::SpecModifier> modifier;
  modifier::DeviceReservation reservation;
};

Result<ModeModifier> newModeModifier(const std::shared_ptr<const logger::Logger>& logger,
                                     const std::string& mode, const config::Config& cfg,
                                     const std::shared_ptr<oci::Spec>& spec,
                                     const config::image::ContainerRequest& image) {
  if (mode == "legacy") {
    auto stable = modifier::NewStableModifier(logger, cfg, image);
    if (!stable)
      return Fail(stable.error());
    return ModeModifier{.modifier = std::move(*stable)};
  }
  if (mode == "cdi") {
    auto cdi = modifier::cdi::NewCDIModifier(logger, cfg, *spec, image.ContainerID);
    if (!cdi)
      return Fail(cdi.error());
    return ModeModifier{.modifier = std::move(cdi->modifier),
                        .reservation = std::move(cdi->reservation)};
  }
  return Fail(Errorf("invalid runtime mode: {}", cfg.ZMRContainerRuntimeConfig.Mode));
}

// The modifiers that a create applies to the bundle's specification, in order. `bundleDir` is
// the bundle directory of the command line (empty: the working directory); `lowLevel` is the
// runtime the container is created by, recorded with the devices it reserves.
Result<std::shared_ptr<const oci::SpecModifier>> newSpecModifier(
    const std::shared_ptr<const logger::Logger>& logger, config::Config& cfg,
    const std::shared_ptr<oci::Spec>& spec,
    const std::shared_ptr<const lookup::root::Driver>& driver, const std::string& containerId,
    const std::string& bundleDir, const vxutracker::ContainerRuntime& lowLevel) {
  auto loaded = spec->Load();
  if (!loaded)
    return Fail(Errorf("failed to load OCI spec: {}", loaded.error()));
  const oci::Specification empty = nlohmann::ordered_json::object();
  auto image = config::image::NewZMRImageFromSpec(*loaded ? **loaded : empty);
  if (!image)
    return Fail(image.error());
  image->ContainerID = containerId;

  auto& mode = cfg.ZMRContainerRuntimeConfig.Mode;
  mode = ResolveAutoMode(logger, mode, *image);
  auto modeModifier = newModeModifier(logger, mode, cfg, spec, *image);
  if (!modeModifier)
    return Fail(modeModifier.error());

  // A private tarvex copy replaces the read-only mount of the host's directory.
  const bool copyTarvex = image->LoadTarvexMethod() == "copy";
  std::vector<std::shared_ptr<const oci::SpecModifier>> modifiers;
  modifier::DeviceReservation reservation = std::move(modeModifier->reservation);
  for (const auto& type : SupportedModifierTypes(mode)) {
    Result<std::shared_ptr<const oci::SpecModifier>> next;
    if (type == "feature-gated") {
      next = modifier::NewFeatureGatedModifier(logger, cfg, *image, *driver);
    } else if (type == "graphics") {
      auto graphics = modifier::NewGraphicsModifier(logger, cfg, *image, *driver, !copyTarvex);
      if (!graphics)
        return Fail(graphics.error());
      next = std::move(graphics->modifier);
      reservation = std::move(graphics->reservation);
    } else if (type == "mode") {
      next = modeModifier->modifier;
    }
    if (!next)
      return Fail(next.error());
    modifiers.push_back(std::move(*next));
  }
  if (copyTarvex)
    modifiers.push_back(modifier::NewCopyModifier(logger, bundleDir));
  // Last: the links of every earlier step's create-symlinks hooks, made by one start of the hook
  // program.
  if (mode == "legacy")
    modifiers.push_back(modifier::NewSymlinkHookMerger());
  // The last step: a container that cannot be assembled holds no device. The log is written out
  // before the reservation, which may wait seconds for the tracker's lock, and after it, so that
  // what was reserved is on record even if the process is ended by the tracker's signal handler.
  logger->Flush();
  // Whichever mode reserved, so that the tracker can later ask whether the holder still exists.
  reservation.runtime = lowLevel;
  auto reserved = modifier::ReserveDevices(logger, reservation);
  logger->Flush();
  if (!reserved)
    return Fail(reserved.error());
  return std::make_shared<const modifier::List>(std::move(modifiers));
}

}  // namespace

Result<std::shared_ptr<const oci::Runtime>> NewZMRContainerRuntime(
    const std::shared_ptr<const logger::Logger>& logger, config::Config& cfg,
    const oci::ShimCommand& command, const std::shared_ptr<const lookup::root::Driver>& driver) {
  auto lowLevelRuntime = oci::NewLowLevelRuntime(logger, cfg.ZMRContainerRuntimeConfig.Runtimes);
  if (!lowLevelRuntime) {
    return Fail(Errorf("error constructing low-level runtime: {}", lowLevelRuntime.error()));
  }
  if (!command.create)
    return passThrough(logger, std::move(*lowLevelRuntime), command);
  auto spec = oci::NewSpec(logger, command);
  if (!spec)
    return Fail(Errorf("error constructing OCI specification: {}", spec.error()));
  // NewSpec has checked the bundle option.
  const vxutracker::ContainerRuntime lowLevel{.Runtime = (*lowLevelRuntime)->Path(),
                                              .Root = command.root};
  auto modifier =
      newSpecModifier(logger, cfg, *spec, driver, command.containerId, *command.bundle, lowLevel);
  if (!modifier)
    return Fail(Errorf("failed to construct OCI spec modifier: {}", modifier.error()));
  return oci::NewModifyingRuntimeWrapper(logger, std::move(*lowLevelRuntime), std::move(*spec),
                                         std::move(*modifier),
                                         execGroupsRecord(command, command.containerId));
}

}  // namespace vxu::runtime
