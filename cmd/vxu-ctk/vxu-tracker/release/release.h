// "vxu-ctk vxu-tracker release <container_id>": releases the devices a container holds; the
// poststop hook of every container runs it.
#pragma once

#include <CLI/CLI.hpp>

namespace vxu::ctk::vxu_tracker::release {

void AddCommand(CLI::App& parent);

}  // namespace vxu::ctk::vxu_tracker::release
