// The transform that changes nothing, for callers that always apply one.
#pragma once

#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform::noop {

class Noop : public Transformer {
 public:
  Result<> Transform(cdi::Spec*) const override { return {}; }
};

}  // namespace vxu::q7100cdi::transform::noop
