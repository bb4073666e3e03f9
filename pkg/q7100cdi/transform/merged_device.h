// Adds one device (by default "all") whose edits are those of every other device together.
#pragma once

#include <functional>
#include <string>

#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform {

class mergedDevice : public Transformer {
 public:
  Result<> Transform(cdi::Spec* spec) const override;

  std::string name;
  bool skipIfExists = false;
  TransformerPtr simplifier;
};

using MergedDeviceOption = std::function<void(mergedDevice&)>;
MergedDeviceOption WithName(std::string name);
MergedDeviceOption WithSkipIfExists(bool skip);

// Fails when the name breaks the CDI device-name rules.
Result<std::shared_ptr<const mergedDevice>> NewMergedDevice(
    const std::vector<MergedDeviceOption>& opts = {});

}  // namespace vxu::q7100cdi::transform
