// The hooks by which a container of a CDI specification holds its VXU devices in the host-wide
// tracker. An engine that injects CDI devices itself never runs the runtime shim, so nothing else
// would reserve them: the specification's createRuntime hook reserves a device for the container
// whose state the low-level runtime passes in (and fails, so that the container does not start,
// when the tracker refuses), and its poststop hook releases the container.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/cli/reach.h"
#include "internal/vxu-tracker/tracker.h"
#include "pkg/cdi/container_edits.h"

namespace vxu::cdihook {

// The createRuntime hook, run by `ctkPath` (a vxu-ctk), that reserves the tracker devices
// `vxuIndices` for the container being created.
cdi::Hook ReserveVXUsHook(const std::string& ctkPath, const std::vector<int>& vxuIndices);

// The poststop hook that releases the container's devices.
cdi::Hook ReleaseVXUsHook(const std::string& ctkPath);

// Reserves, for the container, the listed devices that it does not hold yet, so that a device
// reached through several CDI names, or reserved by the runtime shim already, is held once. A
// tracker never used or disabled is left as it is. A refusal releases the container (it will not
// run) and is the error, with the tracker's reason.
Result<> ReserveForContainer(const vxutracker::Tracker& tracker, const std::string& containerId,
                             const std::vector<int>& vxuIndices);

// Releases the container; a tracker never used or disabled is left as it is, and a container
// released already (by the release hook of the runtime shim, say) is no error.
Result<> ReleaseContainer(const vxutracker::Tracker& tracker, const std::string& containerId);

// Adds reserve-vxus and release-vxus to `parent`, the "hook" command of vxu-ctk, as far as
// `reach` asks for them.
void AddTrackerCommands(CLI::App& parent, cli::Reach& reach);

}  // namespace vxu::cdihook
