// The container engines whose configuration files this toolkit edits and reads, by the names
// that `vxu-ctk runtime configure --runtime` takes: where each keeps its file, and loading that
// file through the engine's own package.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "internal/base/error.h"
#include "pkg/config/engine/engine.h"
#include "pkg/config/engine/options.h"

namespace vxu::engine::engines {

inline constexpr std::array<std::string_view, 4> Names{"containerd", "crio", "docker", "podman"};

bool Known(std::string_view engine);

// The file in which an administrator configures the engine. For Podman that is the file it reads
// over its packaged one, which upgrades replace.
std::string DefaultConfigPath(std::string_view engine);

// The configuration in `options.path` of `engine`, one of `Names`. A containerd file is a
// `containerd::Config`, which also tells whether the file switches the CRI plugin off.
Result<EngineConfigPtr> Load(std::string_view engine, const Options& options);

}  // namespace vxu::engine::engines
