#include "internal/cdihook/container.h"

#include "internal/oci/state.h"

namespace vxu::cdihook {

void AddContainerSpecOption(CLI::App& command, std::string& containerSpec) {
  command.add_option("--container-spec", containerSpec,
                     "Specify the path to the OCI container spec. If empty or '-' the spec will be "
                     "read from STDIN");
}

Result<std::string> GetContainerRoot(const std::string& containerSpec) {
  auto state = oci::LoadContainerState(containerSpec);
  if (!state)
    return Fail(Errorf("failed to load container state: {}", state.error()));
  auto root = state->GetContainerRoot();
  if (!root)
    // Kept as written ("determined"): runc reports this text of a failed hook to the engine.
    return Fail(Errorf("failed to determined container root: {}", root.error()));
  return root;
}

}  // namespace vxu::cdihook
