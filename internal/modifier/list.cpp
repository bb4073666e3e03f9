/*
 * Applies modifiers to one specification in sequence, and turns a discoverer's findings into edits
 * of that specification. Each step sees the changes of the steps before it.
 */
#include "internal/modifier/list.h"

#include "internal/edits/edits.h"

namespace vxu::modifier {
namespace {

class DiscoverModifier : public oci::SpecModifier {
 public:
  DiscoverModifier(std::shared_ptr<const logger::Logger> logger, discover::DiscoverPtr discoverer)
      : logger_(std::move(logger)), discoverer_(std::move(discoverer)) {}

  Result<> Modify(oci::Specification& spec) const override {
    // Discovery runs on each Modify call, not at construction, and its failure returns before the
    // specification is touched.
    const auto specEdits = edits::NewSpecEdits(logger_, *discoverer_);
    if (!specEdits)
      return Fail(Wrapf("failed to get required container edits: {}", specEdits.error()));
    return specEdits.value()->Modify(spec);
  }

 private:
  std::shared_ptr<const logger::Logger> logger_;
  discover::DiscoverPtr discoverer_;
};

}  // namespace

Result<> List::Modify(oci::Specification& spec) const {
  for (const auto& modifier : modifiers_) {
    // A builder with nothing to do may yield null, so null entries are skipped.
    if (!modifier)
      continue;
    if (auto modified = modifier->Modify(spec); !modified)
      return modified;
  }
  return {};
}

std::shared_ptr<const oci::SpecModifier> NewModifierFromDiscoverer(
    std::shared_ptr<const logger::Logger> logger, discover::DiscoverPtr discoverer) {
  return std::make_shared<DiscoverModifier>(std::move(logger), std::move(discoverer));
}

}  // namespace vxu::modifier
