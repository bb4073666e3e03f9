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
  if (auto loaded = ociSpec_->Load(); !loaded) {
    return Fail(Errorf("error loading OCI specification for modification: {}", loaded.error()));
  }
  if (auto modified = ociSpec_->Modify(*modifier_); !modified) {
    return Fail(Errorf("error modifying OCI spec: {}", modified.error()));
  }
  if (auto flushed = ociSpec_->Flush(); !flushed) {
    return Fail(Errorf("error writing modified OCI specification: {}", flushed.error()));
  }
  return {};
}

std::shared_ptr<const Runtime> NewModifyingRuntimeWrapper(
    std::shared_ptr<const logger::Logger> logger, std::shared_ptr<const Runtime> runtime,
    std::shared_ptr<Spec> spec, std::shared_ptr<const SpecModifier> modifier) {
  if (!modifier) {
    logger->Info("Using low-level runtime with no modification");
    return runtime;
  }
  return std::make_shared<const ModifyingRuntime>(std::move(logger), std::move(runtime),
                                                  std::move(spec), std::move(modifier));
}

}  // namespace vxu::oci
