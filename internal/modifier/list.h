// Modifiers applied one after another, and the modifier that applies what a discoverer finds.
#pragma once

#include <memory>
#include <vector>

#include "internal/discover/discover.h"
#include "internal/logger/logger.h"
#include "internal/oci/spec.h"

namespace vxu::modifier {

// Applies its present entries in order; the first error stops the list (earlier entries have
// already changed the specification in memory, which is then not written).
class List : public oci::SpecModifier {
 public:
  explicit List(std::vector<std::shared_ptr<const oci::SpecModifier>> modifiers)
      : modifiers_(std::move(modifiers)) {}
  Result<> Modify(oci::Specification& spec) const override;

 private:
  std::vector<std::shared_ptr<const oci::SpecModifier>> modifiers_;
};

std::shared_ptr<const oci::SpecModifier> NewModifierFromDiscoverer(
    std::shared_ptr<const logger::Logger> logger, discover::DiscoverPtr discoverer);

}  // namespace vxu::modifier
