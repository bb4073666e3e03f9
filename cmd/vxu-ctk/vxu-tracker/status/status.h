// "vxu-ctk vxu-tracker status": Show Status of VXUs.
#pragma once

#include <CLI/CLI.hpp>

namespace vxu::ctk::vxu_tracker::status {

void AddCommand(CLI::App& parent);

}  // namespace vxu::ctk::vxu_tracker::status
