// Moving the paths of a specification from one root to another: the host side (nodes' host paths,
// mount sources, hook programs and their path arguments) or the container side.
#pragma once

#include <functional>
#include <string>

#include "pkg/q7100cdi/transform/transformer.h"

namespace vxu::q7100cdi::transform::root {

struct transformOptions {
  std::string root;
  std::string targetRoot;
  std::string relativeTo;  // "container", or anything else for the host
};

using Option = std::function<void(transformOptions&)>;
Option WithRoot(std::string root);
Option WithTargetRoot(std::string root);
Option WithRelativeTo(std::string relativeTo);

// The no-op transform when the roots are equal.
TransformerPtr New(const std::vector<Option>& opts);

}  // namespace vxu::q7100cdi::transform::root
