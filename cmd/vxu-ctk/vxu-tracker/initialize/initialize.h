// "vxu-ctk vxu-tracker init": Initialize the VXU Tracker.
#pragma once

#include <CLI/CLI.hpp>

namespace vxu::ctk::vxu_tracker::initialize {

void AddCommand(CLI::App& parent);

}  // namespace vxu::ctk::vxu_tracker::initialize
