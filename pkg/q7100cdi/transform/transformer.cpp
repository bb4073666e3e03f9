/*
 * Hands one specification through a chain's transformers in turn; a failure leaves the earlier
 * ones' changes in place.
 */
#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform {

Result<> TransformerChain::Transform(cdi::Spec* spec) const {
  for (const auto& transformer : transformers_) {
    if (auto done = transformer->Transform(spec); !done)
      return done;
  }
  return {};
}

}  // namespace vxu::q7100cdi::transform
