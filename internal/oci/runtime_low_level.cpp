#include "internal/oci/runtime_low_level.h"

#include "internal/base/gofmt.h"
#include "internal/lookup/executable.h"
#include "internal/oci/runtime_path.h"
#include "internal/oci/runtime_syscall_exec.h"

namespace vxu::oci {

Result<std::string> FindRuntime(const std::shared_ptr<const logger::Logger>& logger,
                                const std::vector<std::string>& candidates) {
  if (candidates.empty())
    return Fail(Errorf("at least one runtime candidate must be specified"));
  const auto locator = lookup::NewExecutableLocator(logger, "/");
  for (const auto& candidate : candidates) {
    // Kept as written ("library" for a binary, "<nil>" for no error): log readers match these
    // lines.
    logger->Debugf("Looking for runtime library '{}'", candidate);
    const auto targets = locator->Locate(candidate);
    if (targets && !targets->empty()) {
      logger->Debugf("Found runtime binary '{}'", GoList(*targets));
      return targets->front();
    }
    logger->Debugf("Runtime binary '{}' not found: {} (targets={})", candidate,
                   targets ? std::string("<nil>") : targets.error().Text(),
                   GoList(targets ? *targets : std::vector<std::string>{}));
  }
  return Fail(Errorf("no runtime binary found from candidate list: {}", GoList(candidates)));
}

Result<std::shared_ptr<const PathRuntime>> NewLowLevelRuntime(
    const std::shared_ptr<const logger::Logger>& logger,
    const std::vector<std::string>& candidates) {
  auto path = FindRuntime(logger, candidates);
  if (!path)
    return Fail(Errorf("error locating runtime: {}", path.error()));
  // Kept as written (lower case): log readers match this line.
  logger->Infof("using low-level runtime {}", *path);
  // The search has just checked what NewRuntimeForPath checks (an executable non-directory).
  return std::make_shared<const PathRuntime>(logger, std::move(*path),
                                             std::make_shared<const SyscallExec>());
}

}  // namespace vxu::oci
