// A specification held in memory only: loading returns it, flushing does nothing.
#pragma once

#include <memory>

#include "internal/oci/spec.h"

namespace vxu::oci {

class MemorySpec : public Spec {
 public:
  explicit MemorySpec(std::shared_ptr<Specification> spec = nullptr) : spec_(std::move(spec)) {}

  Result<std::shared_ptr<Specification>> Load() override { return spec_; }
  Result<> Flush() override { return {}; }
  Result<> Modify(const SpecModifier& modifier) override;

 protected:
  std::shared_ptr<Specification> spec_;
};

std::shared_ptr<Spec> NewMemorySpec(std::shared_ptr<Specification> spec);

}  // namespace vxu::oci
