// "vxu-ctk vxu-tracker release-all": releases the devices of every container the tracker
// records. No container outlives a reboot, but the poststop hooks of the containers that ran
// then never ran; the boot unit vxu-tracker-boot.service runs this before the engines start, so
// that the records of the previous boot do not hold devices (an exclusive one above all) for
// ever. Accessibility and the enabled state are kept.
#pragma once

#include <string>
#include <vector>

#include "internal/base/error.h"
#include "internal/vxu-tracker/tracker.h"

namespace vxu::ctk::vxu_tracker {

// Releases every container `tracker` records, each through the tracker's own release; nothing
// when the tracker was never used.
Result<> ReleaseAll(const vxutracker::Tracker& tracker);

// The container identifiers to release, in order of first appearance, so that no device lists
// any afterwards: a release removes an identifier once from every device, so an identifier that
// one device lists n times comes n times.
std::vector<std::string> releasesClearingAll(const vxutracker::TrackerState& data);

}  // namespace vxu::ctk::vxu_tracker
