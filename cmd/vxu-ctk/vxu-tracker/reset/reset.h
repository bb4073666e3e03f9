// "vxu-ctk vxu-tracker reset": Reset the VXU Tracker.
#pragma once

#include <CLI/CLI.hpp>

namespace vxu::ctk::vxu_tracker::reset {

void AddCommand(CLI::App& parent);

}  // namespace vxu::ctk::vxu_tracker::reset
