#include "internal/oci/runtime_modifier.h"

namespace vxu::oci {

Result<> ModifyingRuntime::Exec(const std::vector<std::string>& args) const {
  if (auto modified = modify(); !modified) {
    return Fail(
        Errorf("could not apply required modification to OCI specification: {}", modified.error()));
  }
  logger_->Info("Applied required modification to OCI specification");
  logger_->Info("Forwarding command to runtime");
  return runtime_->Exec(args);
}

Result<> ModifyingRuntime::modify() const {
  const auto loaded = ociSpec_->Load();
  if (!loaded) {
    return Fail(Errorf("error loading OCI specification for modification: {}", loaded.error()));
  }
  const Gids before = *loaded ? ProcessGroups(**loaded) : Gids{};
  if (auto modified = ociSpec_->Modify(*modifier_); !modified) {
    return Fail(Errorf("error modifying OCI spec: {}", modified.error()));
  }
  if (auto flushed = ociSpec_->Flush(); !flushed) {
    return Fail(Errorf("error writing modified OCI specification: {}", flushed.error()));
  }
  recordExecGroups(*loaded ? InjectedGroups(before, **loaded) : Gids{});
  return {};
}

// A failure costs the exec sessions their groups, not the container: it is logged, and the create
// goes on.
void ModifyingRuntime::recordExecGroups(const Gids& injected) const {
  if (!execGroups_)
    return;
  const auto recorded = injected.empty() ? execGroups_->Remove() : execGroups_->Write(injected);
  if (!recorded)
    logger_->Warningf("Failed to record the groups of the container's exec sessions: {}",
                      recorded.error());
}

std::shared_ptr<const Runtime> NewModifyingRuntimeWrapper(
    std::shared_ptr<const logger::Logger> logger, std::shared_ptr<const Runtime> runtime,
    std::shared_ptr<Spec> spec, std::shared_ptr<const SpecModifier> modifier,
    std::optional<ExecGroupsRecord> execGroups) {
  if (!modifier) {
    logger->Info("Using low-level runtime with no modification");
    return runtime;
  }
  return std::make_shared<const ModifyingRuntime>(std::move(logger), std::move(runtime),
                                                  std::move(spec), std::move(modifier),
                                                  std::move(execGroups));
}

}  // namespace vxu::oci
