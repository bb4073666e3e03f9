// The engines' files as the engines read them: Docker's, containerd's and Podman's name the
// runtime, with an executable; containerd's keeps the CRI plugin on; each engine's default
// runtime.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cmd/vxu-ctk/info/report.h"
#include "internal/logger/logger.h"

namespace vxu::ctk::info {

struct EngineSetup {
  std::string engine;   // "docker", "containerd" or "podman"
  std::string file;     // its configuration file
  std::string daemon;   // the engine's program, which tells whether it is installed
  std::string runtime;  // the runtime name that `runtime configure` registers
};

// The engines of this host with their default files: Docker, containerd and Podman.
std::vector<EngineSetup> HostEngines(const std::string& runtime);

// "engine.<engine>" for each engine.
std::vector<Check> EngineChecks(const std::shared_ptr<const logger::Logger>& logger,
                                const std::vector<EngineSetup>& engines);

}  // namespace vxu::ctk::info
