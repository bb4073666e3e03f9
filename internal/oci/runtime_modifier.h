// A runtime that changes the bundle's specification before forwarding the unchanged command line:
// the runtime of a create (the one command that is modified).
#pragma once

#include <memory>

#include "internal/logger/logger.h"
#include "internal/oci/runtime.h"
#include "internal/oci/spec.h"

namespace vxu::oci {

class ModifyingRuntime : public Runtime {
 public:
  ModifyingRuntime(std::shared_ptr<const logger::Logger> logger,
                   std::shared_ptr<const Runtime> runtime, std::shared_ptr<Spec> ociSpec,
                   std::shared_ptr<const SpecModifier> modifier)
      : logger_(std::move(logger)),
        runtime_(std::move(runtime)),
        ociSpec_(std::move(ociSpec)),
        modifier_(std::move(modifier)) {}

  Result<> Exec(const std::vector<std::string>& args) const override;

 private:
  // Loads the file again, applies the modifier and writes the result back; nothing is written
  // when the modifier fails.
  Result<> modify() const;

  std::shared_ptr<const logger::Logger> logger_;
  std::shared_ptr<const Runtime> runtime_;
  std::shared_ptr<Spec> ociSpec_;
  std::shared_ptr<const SpecModifier> modifier_;
};

// The runtime itself when there is no modifier.
std::shared_ptr<const Runtime> NewModifyingRuntimeWrapper(
    std::shared_ptr<const logger::Logger> logger, std::shared_ptr<const Runtime> runtime,
    std::shared_ptr<Spec> spec, std::shared_ptr<const SpecModifier> modifier);

}  // namespace vxu::oci
