// A specification held in memory only: loading returns it, flushing does nothing.
#pragma once

#include <memory>

#include "internal/oci/spec.h"

namespace vxu::oci {

class memorySpec : public Spec {
 public:
  explicit memorySpec(std::shared_ptr<Specification> spec = nullptr) : spec_(std::move(spec)) {}

  Result<std::shared_ptr<Specification>> Load() override { return spec_; }
  Result<> Flush() override { return {}; }
  Result<> Modify(const SpecModifier& modifier) override;
  std::optional<std::string> LookupEnv(std::string_view name) const override;

 protected:
  std::shared_ptr<Specification> spec_;
};

std::shared_ptr<Spec> NewMemorySpec(std::shared_ptr<Specification> spec);

}  // namespace vxu::oci
