// In-place rewrites of a CDI specification, applied while specifications are built and saved.
#pragma once

#include <memory>
#include <vector>

#include "internal/base/error.h"
#include "pkg/cdi/spec.h"

namespace vxu::q7100cdi::transform {

class Transformer {
 public:
  virtual ~Transformer() = default;
  // Changes `spec` in place; a null specification is left alone.
  virtual Result<> Transform(cdi::Spec* spec) const = 0;
};

using TransformerPtr = std::shared_ptr<const Transformer>;

// Applies the transformers in order; the first failure is returned unchanged.
class TransformerChain : public Transformer {
 public:
  explicit TransformerChain(std::vector<TransformerPtr> transformers)
      : transformers_(std::move(transformers)) {}
  Result<> Transform(cdi::Spec* spec) const override;

 private:
  std::vector<TransformerPtr> transformers_;
};

}  // namespace vxu::q7100cdi::transform
