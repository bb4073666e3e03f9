// "vxu-ctk vxu-tracker enable": Enable the VXU Tracker.
#pragma once

#include <CLI/CLI.hpp>

namespace vxu::ctk::vxu_tracker::enable {

void AddCommand(CLI::App& parent);

}  // namespace vxu::ctk::vxu_tracker::enable
