// The container that a hook acts on: its state comes from standard input or a file, and its root
// file system is where every change of the hook is confined to.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

#include "internal/base/error.h"

namespace vxu::cdihook {

// Adds the "container-spec" option, stored in `containerSpec`.
void AddContainerSpecOption(CLI::App& command, std::string& containerSpec);

// The root of the container whose state is read from the file `containerSpec` ("" or "-":
// standard input).
Result<std::string> GetContainerRoot(const std::string& containerSpec);

}  // namespace vxu::cdihook
