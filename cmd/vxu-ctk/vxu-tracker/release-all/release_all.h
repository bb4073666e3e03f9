// "vxu-ctk vxu-tracker release-all": releases the devices of every container the tracker
// records. No container outlives a reboot, but the poststop hooks of the containers that ran
// then never ran; the boot unit vxu-tracker-boot.service runs this before the engines start, so
// that the records of the previous boot do not hold devices (an exclusive one above all) for
// ever. Accessibility and the enabled state are kept. Not listed in the help.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "internal/vxu-tracker/state.h"

namespace vxu::ctk::vxu_tracker::release_all {

void AddCommand(CLI::App& parent);

// The container identifiers to release, in order of first appearance, so that no device lists
// any afterwards: a release removes an identifier once from every device, so an identifier that
// one device lists n times comes n times.
std::vector<std::string> releasesClearingAll(const vxutracker::vxu_tracker_data_t& data);

}  // namespace vxu::ctk::vxu_tracker::release_all
