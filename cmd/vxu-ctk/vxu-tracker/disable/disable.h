// "vxu-ctk vxu-tracker disable": Disable the VXU Tracker.
#pragma once

#include <CLI/CLI.hpp>

namespace vxu::ctk::vxu_tracker::disable {

void AddCommand(CLI::App& parent);

}  // namespace vxu::ctk::vxu_tracker::disable
