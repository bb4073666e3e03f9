#include "internal/cdihook/tracker_hooks.h"

#include <algorithm>
#include <optional>

#include "internal/cdihook/container.h"
#include "internal/cli/action.h"
#include "internal/oci/state.h"

namespace vxu::cdihook {
namespace {

constexpr const char* reserveCommand = "reserve-vxus";
constexpr const char* releaseCommand = "release-vxus";

std::vector<std::string> ctkHookArgs(const char* command) {
  return {"vxu-ctk", "hook", command};
}

// The devices of a tracker that enforces reservations; none when it was never used or is
// disabled, which the hooks then leave alone (a first use would create the state file).
Result<std::optional<vxutracker::TrackerStatus>> enforcingState(
    const vxutracker::Tracker& tracker, const vxutracker::DeviceSnapshot& devices) {
  auto status = tracker.Status(devices);
  if (!status)
    return Fail(status.error());
  if (!status->initialized || !status->enabled)
    return std::optional<vxutracker::TrackerStatus>{};
  return std::optional<vxutracker::TrackerStatus>{std::move(*status)};
}

bool holds(const vxutracker::TrackerStatus& state, int index, const std::string& containerId) {
  const auto device = std::ranges::find(state.devices, index, &vxutracker::DeviceAccess::index);
  return device != state.devices.end() &&
         std::ranges::find(device->containerIds, containerId) != device->containerIds.end();
}

Result<std::string> containerIdOf(const std::string& containerSpec) {
  auto state = oci::LoadContainerState(containerSpec);
  if (!state)
    return Fail(Errorf("failed to load container state: {}", state.error()));
  if (state->ID.empty())
    return Fail(Error("container state names no container id"));
  return state->ID;
}

}  // namespace

cdi::Hook ReserveVXUsHook(const std::string& ctkPath, const std::vector<int>& vxuIndices) {
  cdi::Hook hook{.hookName = "createRuntime", .path = ctkPath, .args = ctkHookArgs(reserveCommand)};
  for (const int index : vxuIndices) {
    hook.args.push_back("--vxu");
    hook.args.push_back(std::to_string(index));
  }
  return hook;
}

cdi::Hook ReleaseVXUsHook(const std::string& ctkPath) {
  return cdi::Hook{.hookName = "poststop", .path = ctkPath, .args = ctkHookArgs(releaseCommand)};
}

Result<> ReserveForContainer(const vxutracker::Tracker& tracker, const std::string& containerId,
                             const std::vector<int>& vxuIndices) {
  // One reading of the host for the check of the recorded devices and the reservation.
  const auto devices = tracker.Devices();
  const auto state = enforcingState(tracker, devices);
  if (!state)
    return Fail(state.error());
  if (!*state)
    return {};
  // Only this container's own hooks reserve for it, one after another, so what it holds cannot
  // change between this reading and the reservation.
  std::vector<int> missing;
  for (const int index : vxuIndices) {
    if (!holds(**state, index, containerId) && std::ranges::find(missing, index) == missing.end())
      missing.push_back(index);
  }
  if (missing.empty())
    return {};
  const auto reserved = tracker.ReserveVXUs(devices, missing, containerId);
  if (reserved)
    return {};
  // The low-level runtime abandons the container, and a release hook may never run for it.
  (void)tracker.ReleaseVXUs(containerId);
  return Fail(reserved.error());
}

Result<> ReleaseContainer(const vxutracker::Tracker& tracker, const std::string& containerId) {
  // The state alone says whether the tracker enforces: a release reads none of the host's devices.
  const auto enforcing = tracker.Enforcing();
  if (!enforcing)
    return Fail(enforcing.error());
  if (!*enforcing)
    return {};
  if (auto released = tracker.ReleaseVXUs(containerId); !released)
    return Fail(released.error());
  return {};
}

namespace {

// What a tracker hook was given on its command line.
struct TrackerHookOptions {
  std::vector<int> vxus;
  std::string containerSpec;
};

void addReserveCommand(CLI::App& parent) {
  auto reserve = std::make_shared<TrackerHookOptions>();
  CLI::App& reserveVXUs = *parent.add_subcommand(
      reserveCommand,
      "A createRuntime hook that reserves VXUs in the VXU Tracker for the container being created");
  reserveVXUs
      .add_option("--vxu", reserve->vxus, "Specify the index of a VXU, as the VXU Tracker lists it")
      ->check(CLI::NonNegativeNumber)
      ->allow_extra_args(false)
      ->required();
  AddContainerSpecOption(reserveVXUs, reserve->containerSpec);
  cli::SetAction(reserveVXUs, [reserve] {
    const auto containerId = containerIdOf(reserve->containerSpec);
    if (!containerId)
      return Result<>(Fail(containerId.error()));
    return ReserveForContainer(vxutracker::NewVXUTracker(), *containerId, reserve->vxus);
  });
}

void addReleaseCommand(CLI::App& parent) {
  auto release = std::make_shared<TrackerHookOptions>();
  CLI::App& releaseVXUs = *parent.add_subcommand(
      releaseCommand,
      "A poststop hook that releases the VXUs the container holds in the VXU Tracker");
  AddContainerSpecOption(releaseVXUs, release->containerSpec);
  cli::SetAction(releaseVXUs, [release] {
    const auto containerId = containerIdOf(release->containerSpec);
    if (!containerId)
      return Result<>(Fail(containerId.error()));
    return ReleaseContainer(vxutracker::NewVXUTracker(), *containerId);
  });
}

}  // namespace

void AddTrackerCommands(CLI::App& parent, cli::Reach& reach) {
  if (reach.Adds(reserveCommand))
    addReserveCommand(parent);
  if (reach.Adds(releaseCommand))
    addReleaseCommand(parent);
}

}  // namespace vxu::cdihook
