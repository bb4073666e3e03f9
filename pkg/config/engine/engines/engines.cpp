/*
 * Maps an engine's name to its usual configuration file and to the package that loads it. Only
 * Known compares a name with Names; DefaultConfigPath and Load treat every name but containerd,
 * crio and podman as docker, so a name has to be checked before it reaches them.
 */
#include "pkg/config/engine/engines/engines.h"

#include <algorithm>

#include "pkg/config/engine/containerd/containerd.h"
#include "pkg/config/engine/crio/crio.h"
#include "pkg/config/engine/docker/docker.h"
#include "pkg/config/engine/podman/podman.h"

namespace vxu::engine::engines {

bool Known(std::string_view engine) {
  return std::ranges::find(Names, engine) != Names.end();
}

std::string DefaultConfigPath(std::string_view engine) {
  if (engine == "containerd")
    return "/etc/containerd/config.toml";
  if (engine == "crio")
    return "/etc/crio/crio.conf";
  if (engine == "podman")
    return "/etc/containers/containers.conf";
  return "/etc/docker/daemon.json";
}

Result<EngineConfigPtr> Load(std::string_view engine, const Options& options) {
  // Generic so that it accepts each package's own result type: an error passes through unchanged,
  // and a loaded pointer becomes one to EngineConfig.
  auto asEngineConfig = [](auto loaded) -> Result<EngineConfigPtr> {
    if (!loaded)
      return Fail(loaded.error());
    return EngineConfigPtr(std::move(*loaded));
  };
  if (engine == "containerd")
    return asEngineConfig(containerd::New(options));
  if (engine == "crio")
    return asEngineConfig(crio::New(options));
  if (engine == "podman")
    return asEngineConfig(podman::New(options));
  return asEngineConfig(docker::New(options));
}

}  // namespace vxu::engine::engines
