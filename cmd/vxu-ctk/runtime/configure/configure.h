// "vxu-ctk runtime configure": registers vxu-container-runtime as a runtime of a container engine
// (Docker, containerd, CRI-O or Podman) in the engine's configuration file, optionally as the
// engine's default runtime and with the engine's CDI support switched on.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

#include "internal/logger/logger.h"
#include "pkg/config/engine/engine.h"

namespace vxu::ctk::runtime::configure {

void AddCommand(CLI::App& parent, std::shared_ptr<const logger::Logger> logger);

// The configuration in `path` of the engine `runtime` ("docker", "containerd", "crio" or
// "podman"), loaded by the engine's own package.
Result<engine::EngineConfigPtr> LoadEngine(const std::string& runtime, const std::string& path,
                                           const std::shared_ptr<const logger::Logger>& log);

}  // namespace vxu::ctk::runtime::configure
