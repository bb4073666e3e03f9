// The tracker's state file read in the one form that EncodeVXUTrackerData writes, in one pass and
// without a JSON tree: every tracker operation and every legacy-mode create reads the state, and
// the tree cost them as much as all their other work on it.
#pragma once

#include <optional>
#include <string_view>

#include "internal/vxu-tracker/state.h"

namespace vxu::vxutracker {

// The state when `text` holds it in the written form: an object with the known members, each at
// most once, index keys written the way the writer writes them, strings of printable ASCII
// without escapes, integers without fraction or exponent, white space between the tokens allowed,
// anything after the object ignored. Anything else (nulls, unknown or repeated members, escapes,
// other text, every malformed file) is declined with nullopt and left to the general reader,
// which alone gives the lenient readings and the error texts. What is accepted reads to the state
// that the general reader gives.
std::optional<TrackerState> ReadWrittenState(std::string_view text);

}  // namespace vxu::vxutracker
