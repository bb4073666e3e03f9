#include "internal/oci/spec_memory.h"

namespace vxu::oci {

Result<> MemorySpec::Modify(const SpecModifier& modifier) {
  if (!spec_)
    // Kept as written ("nil"): the text callers have always seen.
    return Fail(Errorf("cannot modify nil spec"));
  return modifier.Modify(*spec_);
}

std::shared_ptr<Spec> NewMemorySpec(std::shared_ptr<Specification> spec) {
  return std::make_shared<MemorySpec>(std::move(spec));
}

}  // namespace vxu::oci
