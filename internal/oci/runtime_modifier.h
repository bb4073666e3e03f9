// A runtime that changes the bundle's specification before forwarding the unchanged command line:
// the runtime of a create (the one command that is modified).
#pragma once

#include <memory>

#include "internal/logger/logger.h"
#include "internal/oci/exec_groups.h"
#include "internal/oci/runtime.h"
#include "internal/oci/spec.h"

namespace vxu::oci {

class ModifyingRuntime : public Runtime {
 public:
  ModifyingRuntime(std::shared_ptr<const logger::Logger> logger,
                   std::shared_ptr<const Runtime> runtime, std::shared_ptr<Spec> ociSpec,
                   std::shared_ptr<const SpecModifier> modifier,
                   std::optional<ExecGroupsRecord> execGroups = std::nullopt)
      : logger_(std::move(logger)),
        runtime_(std::move(runtime)),
        ociSpec_(std::move(ociSpec)),
        modifier_(std::move(modifier)),
        execGroups_(std::move(execGroups)) {}

  Result<> Exec(const std::vector<std::string>& args) const override;

 private:
  // Loads the file again, applies the modifier and writes the result back; nothing is written
  // when the modifier fails.
  Result<> modify() const;
  // Leaves the groups that the modifier gave the container's process for its exec sessions (see
  // exec_groups.h), or removes an older record of the same name.
  void recordExecGroups(const Gids& injected) const;

  std::shared_ptr<const logger::Logger> logger_;
  std::shared_ptr<const Runtime> runtime_;
  std::shared_ptr<Spec> ociSpec_;
  std::shared_ptr<const SpecModifier> modifier_;
  std::optional<ExecGroupsRecord> execGroups_;
};

// The runtime itself when there is no modifier.
std::shared_ptr<const Runtime> NewModifyingRuntimeWrapper(
    std::shared_ptr<const logger::Logger> logger, std::shared_ptr<const Runtime> runtime,
    std::shared_ptr<Spec> spec, std::shared_ptr<const SpecModifier> modifier,
    std::optional<ExecGroupsRecord> execGroups = std::nullopt);

}  // namespace vxu::oci
