// Adds one device (by default "all") whose edits are those of every other device together.
#pragma once

#include <memory>
#include <string>

#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform {

struct MergedDeviceOptions {
  std::string name = "all";
  // A device of that name already there is left alone instead of failing the transform.
  bool skipIfExists = false;
};

class MergedDevice : public Transformer {
 public:
  explicit MergedDevice(MergedDeviceOptions options);
  Result<> Transform(cdi::Spec* spec) const override;

 private:
  MergedDeviceOptions options_;
  TransformerPtr normalizer_;
};

// Fails when the name breaks the CDI device-name rules.
Result<std::shared_ptr<const MergedDevice>> NewMergedDevice(MergedDeviceOptions options = {});

}  // namespace vxu::q7100cdi::transform
